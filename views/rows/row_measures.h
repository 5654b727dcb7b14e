#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class QRawFont;
class QStyle;
class QStyleOptionViewItem;
class QWidget;

// What rows look like beyond their own data: the style with its sheet, the fonts and the palette.
namespace row_look
{

// Changes whenever a watched widget's style, font or palette changes, or the application's font or
// palette: every kept measure and picture of a row is keyed by it, so none outlives the look it was
// taken under. (Qt keeps and repolishes the same style object when one sheet replaces another, and a
// new style may be allocated where a freed one was, so neither an address nor a pointer can tell.)
quint64 generation();
// Makes the widget's changes of look change the generation; watching a widget twice does nothing.
void watch(QWidget* widget);
// What picks the rules and the font a row is drawn with: the generation, the sheets of the application
// and of the widget and its parents, the style's class, the widget's class and name (the sheets'
// selectors), and the font.
QString key(const QStyle* style, const QWidget* widget, const QFont& font);

} // namespace row_look

// Sizes multi-line rows without laying their text out.
//
// A list of thousands of tasks would otherwise spend seconds measuring rows that are never on
// screen. A line is as tall as the tallest ascent plus the deepest descent of the fonts its characters
// are drawn with, and which font draws a character depends only on the character and the script of the
// run it stands in (a space or a digit follows the letters before it). So each character is measured
// once per script, by laying it out alone, and a row's height is added up from those measures line by
// line. Nothing is assumed about which font covers what: a "ۀ" that the first font lacks is measured in
// the font that does draw it.
class RowMeasures final
{
public:
    struct LineMetrics {
        qreal ascent = 0;
        qreal descent = 0;
        // Drawn by a font of colour bitmaps.
        bool bitmap = false;
    };
    // A stretch of characters drawn by a font of colour bitmaps, in the script its characters follow.
    struct BitmapRun {
        qsizetype start = 0;
        qsizetype length = 0;
        int script = 0;
    };
    struct Scan {
        // The lines' heights added up, each rounded up as the style rounds it.
        int height = 0;
        QList<LineMetrics> lines;
        QList<BitmapRun> runs;
    };

    // Rows never have more lines than this, nor lines longer: a row is drawn from its start, so what
    // lies beyond cannot be on screen, and no text makes measuring or drawing a row walk further.
    static constexpr qsizetype MAX_LINES = 32;
    static constexpr qsizetype MAX_LINE_CHARS = 1024;
    // The part of a row's text that can be shown, whatever the text holds.
    static QString shown_part(const QString& text);

    RowMeasures(const QStyleOptionViewItem& option, const QStyle* style);
    Q_DISABLE_COPY_MOVE(RowMeasures)

    // Line by line (lines end at line feeds and line separators), with the bitmap runs; or only the
    // height, for sizing. The text is expected to be a shown part.
    Scan scan(const QString& text, bool height_only = false);
    // scan()'s height of the text's shown part, without copying a text that is all shown: this is
    // what sizes every row of a list, so the bounds are checked in the same walk that notes the
    // letters of the text's scripts.
    int shown_height(const QString& text);

    // What the style adds around the text lines.
    int chrome() const { return chrome_; }
    const QFont& font() const { return font_; }
    // A letter of the script, to lay out a run in the font and with the advances it gets in a row.
    QString script_letter(int script) const { return script_letter_.value(script).text; }

private:
    LineMetrics measure(char32_t c, int context_script);
    LineMetrics char_metrics(char32_t c, int context_script);
    void note_letter(char32_t c, int script);
    // One character as scan() and height_of() both read it: a surrogate pair is one character, a line
    // feed reads as the line separator it is drawn as, and the script it is measured in is its own or,
    // for one without, the letters' before it.
    struct Char {
        char32_t c;
        bool line_break;
        int script;
        int context;
    };
    // Reads the character at *i, leaving *i at its last code unit, and moves *preceding on past it.
    Char read_char(const QChar* chars, qsizetype length, qsizetype* i, const quint8* bmp, int* preceding);
    // Notes the letter of each script the text holds, before anything is measured beside it; gives
    // the script a character without one of its own starts in, or nothing when the text goes beyond
    // the bounds of a shown part and `bounded` asks for that check.
    std::optional<int> note_scripts(const QString& text, bool bounded);
    // scan()'s height alone, once the letters of the text's scripts are noted; `preceding` is the
    // script a character without one of its own starts in.
    int height_of(const QString& text, int preceding);
    bool bitmap_font(const QRawFont& font);

    QFont font_;
    int chrome_ = 0;
    // An empty line's height.
    LineMetrics empty_line_;
    // Per context script: the index into metrics_ of every BMP character measured so far, -1 for
    // none yet. Characters beyond the BMP (most emoji) go to the hash.
    QHash<int, QList<qint16>> bmp_;
    // The table of the script last looked up in.
    int table_script_ = -1;
    qint16* table_ = nullptr;
    QHash<quint64, qint16> astral_;
    QList<LineMetrics> metrics_;
    // A letter of each script met, to lay out a space or a digit in a run of that script: the one
    // with the lowest line found so far.
    struct Letter {
        QString text;
        qreal size = 0;
    };
    QHash<int, Letter> script_letter_;
    QHash<QString, bool> bitmap_fonts_;
};
