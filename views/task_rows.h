#pragma once

#include "app/database.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <QStyledItemDelegate>
#include <memory>

class QListWidgetItem;
class QStyle;

// How a task row is drawn, judged against a reference day: the shown day in the agenda, today in
// the all-tasks browser. The checks run in this order, so a Done row is never drawn as overdue.
enum class RowKind { Done, Overdue, Other };

RowKind row_kind(const TaskRow& row, const QString& reference_day);

// Row texts: lines joined by line feeds, no line feed at the end. A NULL column adds no text.
QString agenda_row_text(const TaskRow& row, RowKind kind);
QString browser_row_text(const TaskRow& row, RowKind kind);

// The row's background; an invalid colour keeps the list's default.
QColor row_background(const TaskRow& row, RowKind kind);

// A list row with the task's id under TaskIdRole and its background, not yet in any list, so
// that filling it emits nothing.
QListWidgetItem* make_task_item(const TaskRow& row, const QString& text, RowKind kind);

// Sizes and draws multi-line rows without laying out each row's text more than once.
//
// Sizing: a list of thousands of tasks would otherwise spend seconds measuring rows that are never on
// screen. A line is as tall as the tallest ascent plus the deepest descent of the fonts its characters
// are drawn with, and which font draws a character depends only on the character and the script of the
// run it stands in (a space or a digit follows the letters before it). So each character is measured
// once per script, by laying it out alone, and a row's height is added up from those measures line by
// line. Nothing is assumed about which font covers what: a "ۀ" that the first font lacks is measured in
// the font that does draw it. The height comes from the index's display text alone, so the delegate
// serves any item view.
//
// Drawing: the style draws the row's background, selection and focus; the text is placed where the
// style places it, elided where the style elides it, in the colour the style gives it. A colour emoji
// drawn from a bitmap font is shaped once and its glyphs kept: Qt's FreeType engine decodes such a
// bitmap anew each time it shapes the text around it, which made each row cost milliseconds. In the
// laid-out line an invisible stand-in of the emoji's width and direction class holds its place.
class TaskRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Rows are also kept as pictures while they look the same, so that a scroll step redraws only the
    // rows it brings into view.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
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
    struct TextScan {
        // The lines' heights added up, each rounded up as the style rounds it.
        int height = 0;
        QList<LineMetrics> lines;
        QList<BitmapRun> runs;
    };
    // A run's glyphs as laid out once, and the point of them that sits on the run's origin on the
    // baseline: drawn again, they come from the glyph cache and are never shaped again.
    struct RunGlyphs {
        QList<QGlyphRun> glyphs;
        QPointF origin;
    };

    void reset(const QStyleOptionViewItem& option, const QStyle* style) const;
    LineMetrics measure(char32_t c, int context_script) const;
    LineMetrics char_metrics(char32_t c, int context_script) const;
    void note_letter(char32_t c, int script) const;
    bool bitmap_font(const QRawFont& font) const;
    // Line by line (lines end at line feeds and line separators), and the bitmap runs; or only the
    // height, for sizing.
    TextScan scan(const QString& text, bool height_only = false) const;
    qreal run_advance(const QString& run, int script) const;
    const RunGlyphs& run_glyphs(const QString& run, int script, bool right_to_left) const;
    QColor text_colour(const QStyleOptionViewItem& row, const QStyle* style) const;
    void draw_row(QPainter* painter, const QStyleOptionViewItem& row, const QStyle* style) const;
    // The text laid out as one layout, its bitmap runs stood in for (at the places listed), each line
    // on the baseline it has with its emoji.
    std::unique_ptr<QTextLayout> lay_out(const QString& text, const TextScan& scanned, const QFont& font,
        const QTextOption& option, int line_width, QList<qsizetype>* stand_ins) const;
    void draw_text(QPainter* painter, const QStyleOptionViewItem& row, const QString& text, const QTextOption& option,
        const QPointF& position, int line_width) const;

    // What is measured for one style, one kind of list and one font. Every delegate that draws with
    // them shares it, so that a window opened again measures nothing anew.
    struct Measures {
        QString key;
        const QStyle* style = nullptr;
        QFont font;
        // Per context script: the index into metrics of every BMP character measured so far, -1 for
        // none yet. Characters beyond the BMP (most emoji) go to the hash.
        QHash<int, QList<qint16>> bmp;
        // The table of the script last looked up in.
        int table_script = -1;
        qint16* table = nullptr;
        QHash<quint64, qint16> astral;
        QList<LineMetrics> metrics;
        // A letter of each script met, to lay out a space or a digit in a run of that script: the one
        // with the lowest line found so far.
        struct Letter {
            QString text;
            qreal size = 0;
        };
        QHash<int, Letter> script_letter;
        // What the style adds around the text lines, and an empty line's height.
        int chrome = 0;
        LineMetrics empty_line;
        // How much of a letter spacing asked for the layout gives.
        qreal spacing_scale = 1;
        QHash<QString, bool> bitmap_fonts;
        QHash<QString, qreal> run_advances;
        QHash<QString, RunGlyphs> run_glyphs;
        QHash<QString, QColor> text_colours;
    };
    // The measures for this style, list and font, shared or made.
    void use_measures(const QStyleOptionViewItem& option, const QStyle* style) const;
    static std::shared_ptr<Measures> shared_measures(const QString& key, const QStyle* style);

    mutable std::shared_ptr<Measures> m_;
    mutable const QWidget* measured_widget_ = nullptr;
};
