#include "views/rows/row_measures.h"

#include <QApplication>
#include <QEvent>
#include <QGlyphRun>
#include <QPointer>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextLayout>
#include <QWidget>
#include <QtAlgorithms>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace
{

constexpr QChar LF = u'\n';

// Distinct fonts are few; the bound only keeps an index in 16 bits.
constexpr qsizetype MAX_METRICS = 0x7FFF;

std::atomic<quint64> look_generation { 1 };

// Counts the changes of look of the widgets it watches.
class LookWatcher final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::PaletteChange:
        case QEvent::ApplicationFontChange:
        case QEvent::ApplicationPaletteChange:
            ++look_generation;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The script of every BMP character, looked up once for the process: a list of thousands of rows
// measures every character of every row.
const quint8* bmp_scripts()
{
    static const std::vector<quint8> table = [] {
        static_assert(QChar::ScriptCount <= 256, "a script fits in a byte");
        std::vector<quint8> scripts(0x10000);
        for (char32_t c = 0; c <= 0xFFFF; ++c)
            scripts[c] = quint8(QChar::script(c));
        return scripts;
    }();
    return table.data();
}

int script_of(char32_t c, const quint8* bmp)
{
    return c <= 0xFFFF ? int(bmp[c]) : int(QChar::script(c));
}

// Characters that belong to the emoji before them: joiner, variation selectors, keycap, tags.
bool joins_emoji(char32_t c)
{
    return c == 0x200D || c == 0xFE0E || c == 0xFE0F || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F);
}

} // namespace

quint64 row_look::generation()
{
    return look_generation.load();
}

void row_look::watch(QWidget* widget)
{
    if (!widget || widget->property("vantorel_look_watched").toBool())
        return;
    widget->setProperty("vantorel_look_watched", true);
    widget->installEventFilter(new LookWatcher(widget));
}

QString row_look::key(const QStyle* style, const QWidget* widget, const QFont& font)
{
    // The sheets that may hold rules for the widget: a sheet replaced while no watched widget was
    // there to tell is told by its text.
    size_t sheets = qHash(qApp ? qApp->styleSheet() : QString());
    for (const QWidget* w = widget; w; w = w->parentWidget())
        sheets = qHashMulti(sheets, w->styleSheet());
    return QString::number(generation()) + QLatin1Char('/') + QString::number(sheets, 16) + QLatin1Char('/')
        + (style ? QLatin1String(style->metaObject()->className()) : QLatin1String()) + QLatin1Char('/')
        + (widget ? QLatin1String(widget->metaObject()->className()) : QLatin1String()) + QLatin1Char('#')
        + (widget ? widget->objectName() : QString()) + QLatin1Char('/') + font.key() + QLatin1Char('/')
        + font.families().join(QLatin1Char(','));
}

namespace
{

// Follows a text character by character against the bounds of what a row shows: no more lines than
// a row shows, none longer.
class Bounds
{
public:
    // False from the first character beyond the bounds.
    bool take(QChar c)
    {
        if (c == LF || c == QChar::LineSeparator) {
            line_length_ = 0;
            return ++lines_ <= RowMeasures::MAX_LINES;
        }
        return ++line_length_ <= RowMeasures::MAX_LINE_CHARS;
    }

private:
    qsizetype lines_ = 1;
    qsizetype line_length_ = 0;
};

// Whether the text is all shown. Most rows are, and they are given back as they are rather than
// copied line by line.
bool within_bounds(const QString& text)
{
    Bounds bounds;
    return std::all_of(text.cbegin(), text.cend(), [&bounds](QChar c) { return bounds.take(c); });
}

} // namespace

QString RowMeasures::shown_part(const QString& text)
{
    if (within_bounds(text))
        return text;
    qsizetype lines = 0;
    qsizetype line_start = 0;
    QString shown;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i <= length; ++i) {
        const bool end = i == length;
        const bool line_break = !end && (text.at(i) == LF || text.at(i) == QChar::LineSeparator);
        if (!end && !line_break)
            continue;
        if (line_start == 0 && end && i <= MAX_LINE_CHARS)
            return text;
        qsizetype kept = std::min(i - line_start, MAX_LINE_CHARS);
        // Never half of a surrogate pair.
        if (kept < i - line_start && text.at(line_start + kept - 1).isHighSurrogate())
            --kept;
        shown += QStringView(text).mid(line_start, kept);
        if (++lines == MAX_LINES || end)
            break;
        shown += text.at(i);
        line_start = i + 1;
    }
    return shown;
}

RowMeasures::RowMeasures(const QStyleOptionViewItem& option, const QStyle* style)
    : font_(option.font)
{
    // An empty line (a row ending in a line feed) is as tall as the font's own line.
    QTextLayout empty(QString(QChar(QChar::LineSeparator)), font_);
    empty.beginLayout();
    empty.createLine();
    const QTextLine last = empty.createLine();
    empty.endLayout();
    empty_line_ = { last.ascent(), last.descent() };

    // The style's own margins around the text, from one line the style measures and this adds up
    // the same way.
    QStyleOptionViewItem sample = option;
    sample.features |= QStyleOptionViewItem::HasDisplay;
    sample.features &= ~(QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator);
    sample.text = QStringLiteral("x");
    const LineMetrics x = char_metrics(U'x', QChar::Script_Latin);
    chrome_ = style->sizeFromContents(QStyle::CT_ItemViewItem, &sample, QSize(), option.widget).height()
        - int(std::ceil(x.ascent + x.descent));
}

RowMeasures::LineMetrics RowMeasures::measure(char32_t c, int context_script)
{
    QString text;
    const int own_script = QChar::script(c);
    // A space, a digit or a mark takes the font chosen for the run of letters around it.
    if (own_script != context_script)
        text = script_letter(context_script);
    const qsizetype own_at = text.size();
    text += QString::fromUcs4(&c, 1);
    QTextLayout layout(text, font_);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    bool bitmap = false;
    for (const QGlyphRun& run : layout.glyphRuns(int(own_at), int(text.size() - own_at)))
        bitmap = bitmap || bitmap_font(run.rawFont());
    return { line.ascent(), line.descent(), bitmap };
}

bool RowMeasures::bitmap_font(const QRawFont& font)
{
    const QString key = font.familyName() + QLatin1Char('/') + font.styleName();
    const auto known = bitmap_fonts_.constFind(key);
    if (known != bitmap_fonts_.constEnd())
        return *known;
    // Colour bitmaps are found through their location table, the small one of the pair.
    const bool bitmap = !font.fontTable("CBLC").isEmpty();
    bitmap_fonts_.insert(key, bitmap);
    return bitmap;
}

RowMeasures::LineMetrics RowMeasures::char_metrics(char32_t c, int context_script)
{
    qint16* slot = nullptr;
    if (c <= 0xFFFF) {
        // Rows are long runs of one script: the table of the last script met is kept at hand.
        if (context_script != table_script_ || !table_) {
            QList<qint16>& table = bmp_[context_script];
            if (table.isEmpty())
                table.fill(-1, 0x10000);
            table_ = table.data();
            table_script_ = context_script;
        }
        slot = table_ + c;
    } else {
        const quint64 key = (quint64(quint32(context_script)) << 32) | c;
        auto found = astral_.find(key);
        if (found == astral_.end())
            found = astral_.insert(key, -1);
        slot = &found.value();
    }
    if (*slot >= 0)
        return std::as_const(metrics_)[*slot];

    const LineMetrics measured = measure(c, context_script);
    // Fonts are few: characters drawn with fonts of the same ascent and descent share one entry.
    const auto same = std::find_if(metrics_.cbegin(), metrics_.cend(), [&](const LineMetrics& known) {
        return known.ascent == measured.ascent && known.descent == measured.descent && known.bitmap == measured.bitmap;
    });
    if (same != metrics_.cend())
        *slot = qint16(same - metrics_.cbegin());
    else if (metrics_.size() < MAX_METRICS) {
        *slot = qint16(metrics_.size());
        metrics_.append(measured);
    }
    return measured;
}

void RowMeasures::note_letter(char32_t c, int script)
{
    // The letter a space or digit is measured beside should come from the run's first font: a
    // taller letter from a fallback font would make every such line taller than it is.
    const LineMetrics own = char_metrics(c, script);
    const auto known = script_letter_.constFind(script);
    if (known != script_letter_.constEnd() && known->size <= own.ascent + own.descent)
        return;
    script_letter_.insert(script, { QString::fromUcs4(&c, 1), own.ascent + own.descent });
    if (known == script_letter_.constEnd())
        return;
    // What was measured beside the earlier letter is measured again beside this one. A script met
    // only beyond the BMP has no table of BMP characters measured in its runs yet.
    const auto table = bmp_.find(script);
    if (table != bmp_.end() && !table->isEmpty()) {
        qint16* slots = table->data();
        for (char32_t other = 0; other <= 0xFFFF; ++other) {
            if (QChar::script(other) <= QChar::Script_Common)
                slots[other] = -1;
        }
        if (table_script_ == script)
            table_ = slots;
    }
    astral_.clear();
}

inline RowMeasures::Char RowMeasures::read_char(
    const QChar* chars, qsizetype length, qsizetype* i, const quint8* bmp, int* preceding)
{
    char32_t c = chars[*i].unicode();
    if (QChar::isHighSurrogate(c) && *i + 1 < length && chars[*i + 1].isLowSurrogate()) {
        c = QChar::surrogateToUcs4(chars[*i], chars[*i + 1]);
        ++*i;
    }
    const bool line_break = c == LF.unicode() || c == QChar::LineSeparator;
    // The style turns line feeds into line separators, which belong to the line they end.
    if (line_break)
        c = QChar::LineSeparator;
    const int script = script_of(c, bmp);
    if (script > QChar::Script_Common) {
        if (c > 0xFFFF)
            note_letter(c, script);
        *preceding = script;
    }
    return { c, line_break, script, script > QChar::Script_Common ? script : *preceding };
}

std::optional<int> RowMeasures::note_scripts(const QString& text, bool bounded)
{
    const quint8* bmp = bmp_scripts();
    int preceding = QChar::Script_Common;
    int last_noted = QChar::Script_Common;
    Bounds bounds;
    for (const QChar ch : text) {
        if (bounded && !bounds.take(ch))
            return std::nullopt;
        const int script = bmp[ch.unicode()];
        if (script <= QChar::Script_Common || script == last_noted)
            continue;
        if (preceding == QChar::Script_Common)
            preceding = script;
        note_letter(ch.unicode(), script);
        last_noted = script;
    }
    return preceding;
}

int RowMeasures::shown_height(const QString& text)
{
    if (const std::optional<int> preceding = note_scripts(text, true))
        return height_of(text, *preceding);
    return scan(shown_part(text), true).height;
}

RowMeasures::Scan RowMeasures::scan(const QString& text, bool height_only)
{
    const qsizetype length = text.size();

    // A character without a script of its own (a space, a digit, an emoji, a mark) is drawn in the
    // run of the letters before it, or at the start of the text in the run of the first letter. Each
    // script's letter is known before anything is measured beside it.
    int preceding = *note_scripts(text, false);
    const quint8* bmp = bmp_scripts();

    Scan result;
    if (height_only) {
        result.height = height_of(text, preceding);
        return result;
    }
    LineMetrics line;
    bool line_empty = true;
    auto end_line = [&] {
        const LineMetrics& ended = line_empty ? empty_line_ : line;
        result.height += int(std::ceil(ended.ascent + ended.descent));
        result.lines.append(ended);
        line = {};
        line_empty = true;
    };
    BitmapRun run;
    bool in_run = false;
    auto end_run = [&] {
        if (in_run)
            result.runs.append(run);
        in_run = false;
    };
    const QChar* chars = text.constData();
    for (qsizetype i = 0; i < length; ++i) {
        const qsizetype at = i;
        const auto [c, line_break, script, context] = read_char(chars, length, &i, bmp, &preceding);
        const LineMetrics metrics = char_metrics(c, context);
        line.ascent = std::max(line.ascent, metrics.ascent);
        line.descent = std::max(line.descent, metrics.descent);
        line_empty = false;

        if (line_break)
            end_line();

        // A run starts at a neutral symbol, as emoji are, so that its stand-in orders the line alike.
        const bool bitmap = script <= QChar::Script_Common && !line_break && metrics.bitmap;
        if (bitmap && !in_run && QChar::direction(c) == QChar::DirON) {
            run = { at, 0, preceding };
            in_run = true;
        }
        if (in_run && (bitmap || joins_emoji(c)))
            run.length = i + 1 - run.start;
        else
            end_run();
    }
    end_run();
    end_line();
    return result;
}

int RowMeasures::height_of(const QString& text, int preceding)
{
    // Every row of a list is sized, so this is the loop a reload runs through each character of each
    // row. It adds up the same heights as scan(): a line is as tall as the tallest ascent and the
    // deepest descent of its characters' measures. A line's characters share a few measures, so each
    // kept measure is only marked as met, and the marked ones compared once, when the line ends.
    const quint8* bmp = bmp_scripts();
    const QChar* chars = text.constData();
    const qsizetype length = text.size();
    int total = 0;
    quint64 met = 0; // bit n: the measures at index n of metrics_
    LineMetrics line; // the tallest of the others
    bool line_empty = true;
    auto end_line = [&] {
        LineMetrics ended = line;
        for (quint64 bits = met; bits; bits &= bits - 1) {
            const LineMetrics& metrics = std::as_const(metrics_)[qCountTrailingZeroBits(bits)];
            ended.ascent = std::max(ended.ascent, metrics.ascent);
            ended.descent = std::max(ended.descent, metrics.descent);
        }
        if (line_empty)
            ended = empty_line_;
        total += int(std::ceil(ended.ascent + ended.descent));
        met = 0;
        line = {};
        line_empty = true;
    };
    for (qsizetype i = 0; i < length; ++i) {
        const auto [c, line_break, script, context] = read_char(chars, length, &i, bmp, &preceding);
        // The measures already known in the table at hand, as char_metrics() would find them.
        const qint16 known = c <= 0xFFFF && context == table_script_ && table_ ? table_[c] : qint16(-1);
        if (known >= 0 && known < 64) {
            met |= quint64(1) << known;
        } else {
            const LineMetrics metrics = known >= 0 ? std::as_const(metrics_)[known] : char_metrics(c, context);
            line.ascent = std::max(line.ascent, metrics.ascent);
            line.descent = std::max(line.descent, metrics.descent);
        }
        line_empty = false;
        if (line_break)
            end_line();
    }
    end_line();
    return total;
}
