#include "views/task_rows.h"

#include "views/list_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QListWidgetItem>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStringBuilder>
#include <QStyle>
#include <QTextLayout>
#include <QTextStream>
#include <QVarLengthArray>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{

constexpr QChar LF = u'\n';

// Distinct fonts are few; the bound only keeps an index in 16 bits.
constexpr qsizetype MAX_METRICS = 0x7FFF;

// What holds a bitmap run's place in a laid-out line: a character of the same direction class as
// emoji (other neutral), so that the line is ordered as it is with the emoji, and one every text font
// has, so that laying it out never reaches the bitmap font.
constexpr QChar STAND_IN = u'*';

// Kept pictures of bitmap runs and text colours; beyond this many, the older ones are dropped.
constexpr qsizetype MAX_KEPT = 512;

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

// How far the text moves the pen: unlike its natural width, without the ink of a last glyph that
// reaches past its advance.
qreal advance_of(const QString& text, const QFont& font, const QList<QTextLayout::FormatRange>& formats = {})
{
    QTextLayout layout(text, font);
    layout.setFormats(formats);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? line.horizontalAdvance() : 0;
}

// The style's rules that pick a widget by its class and name.
QString widget_key(const QStyle* style, const QWidget* widget)
{
    return QString::number(quintptr(style)) + QLatin1Char('/')
        + (widget ? QLatin1String(widget->metaObject()->className()) : QLatin1String()) + QLatin1Char('#')
        + (widget ? widget->objectName() : QString());
}

QTextLayout::FormatRange stand_in_format(qsizetype at, qreal spacing)
{
    QTextLayout::FormatRange range;
    range.start = int(at);
    range.length = 1;
    range.format.setForeground(Qt::transparent);
    range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    range.format.setFontLetterSpacing(spacing);
    return range;
}

// A device that draws nothing and notes the pen text is drawn with: the style picks a row's text
// colour from its palette and the sheet's rules, and this asks the style itself.
class PenRecorder final : public QPaintDevice
{
public:
    PenRecorder() = default;
    ~PenRecorder() override = default;
    PenRecorder(const PenRecorder&) = delete;
    PenRecorder& operator=(const PenRecorder&) = delete;

    QPaintEngine* paintEngine() const override { return &engine_; }
    std::optional<QColor> text_colour() const { return engine_.text_colour; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 4096;
        case PdmWidthMM:
        case PdmHeightMM:
            return 1084;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine final : public QPaintEngine
    {
    public:
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override { }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { }
        void drawPath(const QPainterPath&) override { }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override { }
        void drawRects(const QRectF*, int) override { }
        void drawRects(const QRect*, int) override { }
        void drawLines(const QLineF*, int) override { }
        void drawLines(const QLine*, int) override { }
        void drawEllipse(const QRectF&) override { }
        void drawPoints(const QPointF*, int) override { }
        void drawTextItem(const QPointF&, const QTextItem&) override { text_colour = state->pen().color(); }
        Type type() const override { return QPaintEngine::User; }

        std::optional<QColor> text_colour;
    };
    mutable Engine engine_;
};

} // namespace

RowKind row_kind(const TaskRow& row, const QString& reference_day)
{
    if (row.status == STATUS_DONE)
        return RowKind::Done;
    if (!row.next_follow_date.isEmpty() && row.next_follow_date < reference_day)
        return RowKind::Overdue;
    return RowKind::Other;
}

QString agenda_row_text(const TaskRow& row, RowKind kind)
{
    switch (kind) {
    case RowKind::Done:
        return QStringLiteral("✔ ") % row.title % LF % QStringLiteral("وضعیت: انجام شد") % LF
            % QStringLiteral("انجام در: ") % row.done_date % LF % QStringLiteral("نوع: ") % row.task_type % LF
            % QStringLiteral("شخص: ") % row.sender;
    case RowKind::Overdue:
        return QStringLiteral("🟠 ") % row.title % LF % QStringLiteral("مانده از: ") % row.next_follow_date % LF
            % QStringLiteral("نوع: ") % row.task_type % LF % QStringLiteral("شخص: ") % row.sender;
    case RowKind::Other:
        break;
    }
    return QStringLiteral("📌 ") % row.title % LF % QStringLiteral("وضعیت: ") % row.status % LF % QStringLiteral("نوع: ")
        % row.task_type % LF % QStringLiteral("شخص: ") % row.sender % LF % QStringLiteral("پیگیری: ")
        % row.next_follow_date;
}

QString browser_row_text(const TaskRow& row, RowKind kind)
{
    switch (kind) {
    case RowKind::Done:
        return agenda_row_text(row, kind);
    case RowKind::Overdue:
        return QStringLiteral("🟠 ") % row.title % LF % QStringLiteral("وضعیت: عقب افتاده") % LF
            % QStringLiteral("پیگیری: ") % row.next_follow_date % LF % QStringLiteral("نوع: ") % row.task_type % LF
            % QStringLiteral("شخص: ") % row.sender;
    case RowKind::Other:
        break;
    }
    return QStringLiteral("📌 ") % row.title % LF % QStringLiteral("وضعیت: ") % row.status % LF
        % QStringLiteral("پیگیری: ") % row.next_follow_date % LF % QStringLiteral("نوع: ") % row.task_type % LF
        % QStringLiteral("شخص: ") % row.sender;
}

QColor row_background(const TaskRow& row, RowKind kind)
{
    switch (kind) {
    case RowKind::Done:
        return QColor(0xc8, 0xf7, 0xc5);
    case RowKind::Overdue:
        return QColor(0xff, 0xe5, 0xb4);
    case RowKind::Other:
        break;
    }
    if (row.status == STATUS_AWAITING)
        return QColor(0xff, 0xf2, 0xcc);
    return {};
}

QListWidgetItem* make_task_item(const TaskRow& row, const QString& text, RowKind kind)
{
    auto* item = new QListWidgetItem(text);
    item->setData(TaskIdRole, row.id);
    const QColor background = row_background(row, kind);
    if (background.isValid())
        item->setBackground(background);
    return item;
}

std::shared_ptr<TaskRowDelegate::Measures> TaskRowDelegate::shared_measures(const QString& key, const QStyle* style)
{
    // Dropped with the style they were taken with, and before the fonts go with the application.
    static QHash<QString, std::shared_ptr<Measures>> shared;
    std::shared_ptr<Measures>& measures = shared[key];
    if (!measures) {
        if (shared.size() == 1 && QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { shared.clear(); });
        QObject::connect(style, &QObject::destroyed, [] { shared.clear(); });
        measures = std::make_shared<Measures>();
        measures->key = key;
    }
    return measures;
}

void TaskRowDelegate::use_measures(const QStyleOptionViewItem& option, const QStyle* style) const
{
    if (m_ && style == m_->style && option.widget == measured_widget_ && option.font == m_->font)
        return;
    const QString key = widget_key(style, option.widget) + QLatin1Char('/') + option.font.key() + QLatin1Char('/')
        + option.font.families().join(QLatin1Char(','));
    measured_widget_ = option.widget;
    if (m_ && m_->key == key)
        return;
    m_ = shared_measures(key, style);
    if (!m_->style)
        reset(option, style);
}

void TaskRowDelegate::reset(const QStyleOptionViewItem& option, const QStyle* style) const
{
    m_->style = style;
    m_->font = option.font;

    // A letter spacing asked for is scaled by the font's resolution; what a stand-in gets is measured.
    const qreal plain = advance_of(QString(STAND_IN), option.font);
    constexpr qreal probe = 64;
    const qreal spaced = advance_of(QString(STAND_IN), option.font, { stand_in_format(0, probe) });
    m_->spacing_scale = spaced > plain ? (spaced - plain) / probe : 1;

    // An empty line (a row ending in a line feed) is as tall as the font's own line.
    QTextLayout empty(QString(QChar(QChar::LineSeparator)), option.font);
    empty.beginLayout();
    empty.createLine();
    const QTextLine last = empty.createLine();
    empty.endLayout();
    m_->empty_line = { last.ascent(), last.descent() };

    // The style's own margins around the text, from one line the style measures and this delegate
    // adds up the same way.
    QStyleOptionViewItem sample = option;
    sample.features |= QStyleOptionViewItem::HasDisplay;
    sample.features &= ~(QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator);
    sample.text = QStringLiteral("x");
    const LineMetrics x = char_metrics(U'x', QChar::Script_Latin);
    m_->chrome = style->sizeFromContents(QStyle::CT_ItemViewItem, &sample, QSize(), option.widget).height()
        - int(std::ceil(x.ascent + x.descent));
}

TaskRowDelegate::LineMetrics TaskRowDelegate::measure(char32_t c, int context_script) const
{
    QString text;
    const int own_script = QChar::script(c);
    // A space, a digit or a mark takes the font chosen for the run of letters around it.
    if (own_script != context_script)
        text = m_->script_letter.value(context_script).text;
    const qsizetype own_at = text.size();
    text += QString::fromUcs4(&c, 1);
    QTextLayout layout(text, m_->font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    bool bitmap = false;
    for (const QGlyphRun& run : layout.glyphRuns(int(own_at), int(text.size() - own_at)))
        bitmap = bitmap || bitmap_font(run.rawFont());
    return { line.ascent(), line.descent(), bitmap };
}

bool TaskRowDelegate::bitmap_font(const QRawFont& font) const
{
    const QString key = font.familyName() + QLatin1Char('/') + font.styleName();
    const auto known = m_->bitmap_fonts.constFind(key);
    if (known != m_->bitmap_fonts.constEnd())
        return *known;
    // Colour bitmaps are found through their location table, the small one of the pair.
    const bool bitmap = !font.fontTable("CBLC").isEmpty();
    m_->bitmap_fonts.insert(key, bitmap);
    return bitmap;
}

TaskRowDelegate::LineMetrics TaskRowDelegate::char_metrics(char32_t c, int context_script) const
{
    Measures& m = *m_;
    qint16* slot = nullptr;
    if (c <= 0xFFFF) {
        // Rows are long runs of one script: the table of the last script met is kept at hand.
        if (context_script != m.table_script || !m.table) {
            QList<qint16>& table = m.bmp[context_script];
            if (table.isEmpty())
                table.fill(-1, 0x10000);
            m.table = table.data();
            m.table_script = context_script;
        }
        slot = m.table + c;
    } else {
        const quint64 key = (quint64(quint32(context_script)) << 32) | c;
        auto found = m_->astral.find(key);
        if (found == m_->astral.end())
            found = m_->astral.insert(key, -1);
        slot = &found.value();
    }
    if (*slot >= 0)
        return std::as_const(m.metrics)[*slot];

    const LineMetrics measured = measure(c, context_script);
    // Fonts are few: characters drawn with fonts of the same ascent and descent share one entry.
    const auto same = std::find_if(m_->metrics.cbegin(), m_->metrics.cend(), [&](const LineMetrics& known) {
        return known.ascent == measured.ascent && known.descent == measured.descent && known.bitmap == measured.bitmap;
    });
    if (same != m_->metrics.cend())
        *slot = qint16(same - m_->metrics.cbegin());
    else if (m_->metrics.size() < MAX_METRICS) {
        *slot = qint16(m_->metrics.size());
        m_->metrics.append(measured);
    }
    return measured;
}

void TaskRowDelegate::note_letter(char32_t c, int script) const
{
    // The letter a space or digit is measured beside should come from the run's first font: a
    // taller letter from a fallback font would make every such line taller than it is.
    const LineMetrics own = char_metrics(c, script);
    const auto known = m_->script_letter.constFind(script);
    if (known != m_->script_letter.constEnd() && known->size <= own.ascent + own.descent)
        return;
    m_->script_letter.insert(script, { QString::fromUcs4(&c, 1), own.ascent + own.descent });
    if (known == m_->script_letter.constEnd())
        return;
    // What was measured beside the earlier letter is measured again beside this one.
    QList<qint16>& table = m_->bmp[script];
    for (char32_t other = 0; other <= 0xFFFF; ++other) {
        if (QChar::script(other) <= QChar::Script_Common)
            table[qsizetype(other)] = -1;
    }
    m_->astral.clear();
}

namespace
{

// The colours a row is drawn with, by value: two windows' palettes with the same colours are different
// objects with different cache keys.
QString palette_colours(const QStyleOptionViewItem& row)
{
    const QPalette::ColorGroup group = !(row.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (row.state & QStyle::State_Active)                                ? QPalette::Active
                                                                            : QPalette::Inactive;
    QString colours;
    for (const QPalette::ColorRole role : { QPalette::Text, QPalette::HighlightedText, QPalette::Highlight,
             QPalette::Base, QPalette::AlternateBase, QPalette::Window, QPalette::WindowText })
        colours += QString::number(row.palette.color(group, role).rgba(), 16) + QLatin1Char('.');
    return colours;
}

template <typename Value> void keep(QHash<QString, Value>& kept, const QString& key, const Value& value)
{
    if (kept.size() >= MAX_KEPT)
        kept.clear();
    kept.insert(key, value);
}

} // namespace

TaskRowDelegate::TextScan TaskRowDelegate::scan(const QString& text, bool height_only) const
{
    const qsizetype length = text.size();

    // A character without a script of its own (a space, a digit, an emoji, a mark) is drawn in the
    // run of the letters before it, or at the start of the text in the run of the first letter. Each
    // script's letter is known before anything is measured beside it.
    const quint8* bmp = bmp_scripts();
    int preceding = QChar::Script_Common;
    int last_noted = QChar::Script_Common;
    for (const QChar ch : text) {
        const int script = bmp[ch.unicode()];
        if (script <= QChar::Script_Common || script == last_noted)
            continue;
        if (preceding == QChar::Script_Common)
            preceding = script;
        note_letter(ch.unicode(), script);
        last_noted = script;
    }

    TextScan result;
    LineMetrics line;
    bool line_empty = true;
    auto end_line = [&] {
        const LineMetrics& ended = line_empty ? m_->empty_line : line;
        result.height += int(std::ceil(ended.ascent + ended.descent));
        if (!height_only)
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
    for (qsizetype i = 0; i < length; ++i) {
        const qsizetype at = i;
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < length && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const bool line_break = c == LF.unicode() || c == QChar::LineSeparator;
        // The style turns line feeds into line separators, which belong to the line they end.
        if (line_break)
            c = QChar::LineSeparator;
        const int script = script_of(c, bmp);
        if (script > QChar::Script_Common) {
            if (c > 0xFFFF)
                note_letter(c, script);
            preceding = script;
        }
        const LineMetrics metrics = char_metrics(c, script > QChar::Script_Common ? script : preceding);
        line.ascent = std::max(line.ascent, metrics.ascent);
        line.descent = std::max(line.descent, metrics.descent);
        line_empty = false;

        if (line_break)
            end_line();
        if (height_only)
            continue;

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

qreal TaskRowDelegate::run_advance(const QString& run, int script) const
{
    const QString key = QString::number(script) + QLatin1Char('/') + run;
    const auto known = m_->run_advances.constFind(key);
    if (known != m_->run_advances.constEnd())
        return *known;
    // Laid out after a letter of its script, the run gets the font and the advances it gets in the row:
    // a script shaped through OpenType tables gets the font's own advances, others rounded ones.
    const QString letter = m_->script_letter.value(script).text;
    const qreal advance = advance_of(letter + run, m_->font) - advance_of(letter, m_->font);
    keep(m_->run_advances, key, advance);
    return advance;
}

const TaskRowDelegate::RunGlyphs& TaskRowDelegate::run_glyphs(const QString& run, int script, bool right_to_left) const
{
    const QString key
        = QString::number(script) + QLatin1Char('/') + QLatin1Char(right_to_left ? 'r' : 'l') + QLatin1Char('/') + run;
    const auto known = m_->run_glyphs.constFind(key);
    if (known != m_->run_glyphs.constEnd())
        return *known;

    // After a letter of its script, in the direction it has in the row: a run of several emoji
    // between right-to-left words reads from the right.
    const QString letter = m_->script_letter.value(script).text;
    QTextLayout layout(letter + run, m_->font);
    QTextOption option;
    option.setTextDirection(right_to_left ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setPosition(QPointF(0, 0));
    layout.endLayout();

    RunGlyphs kept;
    kept.glyphs = layout.glyphRuns(int(letter.size()), int(run.size()));
    qreal left = kept.glyphs.isEmpty() ? 0 : std::numeric_limits<qreal>::max();
    for (const QGlyphRun& glyphs : std::as_const(kept.glyphs)) {
        for (const QPointF& position : glyphs.positions())
            left = std::min(left, position.x());
    }
    kept.origin = QPointF(left, line.ascent());
    keep(m_->run_glyphs, key, kept);
    return m_->run_glyphs[key];
}

QColor TaskRowDelegate::text_colour(const QStyleOptionViewItem& row, const QStyle* style) const
{
    const QStyle::State states = QStyle::State_Selected | QStyle::State_Enabled | QStyle::State_Active
        | QStyle::State_MouseOver | QStyle::State_HasFocus;
    const QString key = widget_key(style, row.widget) + QLatin1Char('/') + QString::number(int(row.state & states))
        + QLatin1Char('/') + palette_colours(row);
    const auto known = m_->text_colours.constFind(key);
    if (known != m_->text_colours.constEnd())
        return *known;

    QStyleOptionViewItem probe = row;
    probe.text = QStringLiteral("x");
    PenRecorder recorder;
    QPainter painter(&recorder);
    style->drawControl(QStyle::CE_ItemViewItem, &probe, &painter, row.widget);
    painter.end();
    const QColor colour = recorder.text_colour().value_or(row.palette.color(QPalette::Text));
    keep(m_->text_colours, key, colour);
    return colour;
}

std::unique_ptr<QTextLayout> TaskRowDelegate::lay_out(const QString& text, const TextScan& scanned, const QFont& font,
    const QTextOption& option, int line_width, QList<qsizetype>* stand_ins) const
{
    QString laid = text;
    // From the end, so that the earlier runs keep their places.
    for (auto run = scanned.runs.crbegin(); run != scanned.runs.crend(); ++run)
        laid.replace(run->start, run->length, STAND_IN);
    QList<QTextLayout::FormatRange> formats;
    qsizetype shift = 0;
    for (const BitmapRun& run : scanned.runs) {
        const qsizetype at = run.start - shift;
        const qreal advance = run_advance(text.mid(run.start, run.length), run.script);
        const qreal own = run_advance(QString(STAND_IN), run.script);
        formats.append(stand_in_format(at, (advance - own) / m_->spacing_scale));
        stand_ins->append(at);
        shift += run.length - 1;
    }

    auto layout = std::make_unique<QTextLayout>(laid, font);
    layout->setTextOption(option);
    layout->setFormats(formats);
    layout->beginLayout();
    qreal top = 0;
    for (const LineMetrics& metrics : scanned.lines) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(line_width);
        line.setPosition(QPointF(0, top + metrics.ascent - line.ascent()));
        top += std::ceil(metrics.ascent + metrics.descent);
    }
    layout->endLayout();
    return layout;
}

void TaskRowDelegate::draw_text(QPainter* painter, const QStyleOptionViewItem& row, const QString& text,
    const QTextOption& option, const QPointF& position, int line_width) const
{
    const TextScan scanned = scan(text);
    QList<qsizetype> stand_ins;
    const std::unique_ptr<QTextLayout> layout = lay_out(text, scanned, row.font, option, line_width, &stand_ins);
    layout->draw(painter, position);

    for (qsizetype i = 0; i < stand_ins.size(); ++i) {
        const QList<QGlyphRun> placed = layout->glyphRuns(int(stand_ins[i]), 1);
        if (placed.isEmpty() || placed.first().positions().isEmpty())
            continue;
        const BitmapRun& run = scanned.runs[i];
        const RunGlyphs& kept = run_glyphs(text.mid(run.start, run.length), run.script, placed.first().isRightToLeft());
        const QPointF offset = position + placed.first().positions().first() - kept.origin;
        for (const QGlyphRun& glyphs : kept.glyphs)
            painter->drawGlyphRun(offset, glyphs);
    }
}

void TaskRowDelegate::draw_row(QPainter* painter, const QStyleOptionViewItem& row, const QStyle* style) const
{
    const QWidget* widget = row.widget;
    // The background and the selection under the text, the focus mark over it.
    QStyleOptionViewItem chrome = row;
    chrome.text.clear();
    chrome.state &= ~QStyle::State_HasFocus;
    style->drawControl(QStyle::CE_ItemViewItem, &chrome, painter, widget);
    QStyleOptionViewItem focus = row;
    focus.text.clear();
    focus.state &= ~QStyle::State_Selected;
    focus.backgroundBrush = Qt::NoBrush;
    focus.features &= ~QStyleOptionViewItem::Alternate;
    const auto draw_focus = [&] {
        if (row.state & QStyle::State_HasFocus)
            style->drawControl(QStyle::CE_ItemViewItem, &focus, painter, widget);
    };
    if (row.text.isEmpty()) {
        draw_focus();
        return;
    }

    // The style gives the text its own size, aligned in the room the row has for it.
    QStyleOptionViewItem room = row;
    room.text = QStringLiteral("x");
    room.showDecorationSelected = true;
    const QRect display = style->subElementRect(QStyle::SE_ItemViewItemText, &room, widget);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(row.direction);
    option.setAlignment(QStyle::visualAlignment(row.direction, row.displayAlignment));
    const TextScan whole = scan(row.text);
    QList<qsizetype> unused;
    const std::unique_ptr<QTextLayout> first = lay_out(row.text, whole, row.font, option, display.width(), &unused);
    qreal natural = 0;
    for (int i = 0; i < first->lineCount(); ++i)
        natural = std::max(natural, first->lineAt(i).naturalTextWidth());
    qreal full_height = 0;
    for (const LineMetrics& line : whole.lines)
        full_height += std::ceil(line.ascent + line.descent);
    const int size_margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &row, widget) + 1;
    const QSize text_size(int(std::ceil(natural)) + 2 * size_margin, int(std::ceil(full_height)));
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text_rect = (row.showDecorationSelected
            ? display
            : QStyle::alignedRect(row.direction, row.displayAlignment, text_size.boundedTo(display.size()), display))
                                .adjusted(margin, 0, -margin, 0);
    const int width = text_rect.width();

    // The lines that fit, centred as the style centres them; a line too wide, or the last one shown of
    // a row too low for all, is elided as the style elides it.
    QList<qsizetype> starts = { 0 };
    for (qsizetype i = 0; i < row.text.size(); ++i) {
        if (row.text.at(i) == QChar::LineSeparator)
            starts.append(i + 1);
    }
    const qsizetype line_count = std::min(starts.size(), whole.lines.size());
    const bool centred = row.displayAlignment & Qt::AlignVCenter;
    QList<int> heights;
    int total = 0;
    qsizetype last_shown = -1;
    for (qsizetype i = 0; i < line_count; ++i) {
        const int height = int(std::ceil(whole.lines[i].ascent + whole.lines[i].descent));
        heights.append(height);
        total += height;
        if (centred && total + height > text_rect.height()) {
            last_shown = i + 1 < line_count ? i : -1;
            break;
        }
    }
    const QRect layout_rect
        = QStyle::alignedRect(Qt::LayoutDirectionAuto, row.displayAlignment, QSize(width, total), text_rect);
    QPointF position(text_rect.x(), layout_rect.top());

    const QFontMetricsF metrics(row.font);
    QString shown;
    qreal height = 0;
    for (qsizetype i = 0; i < heights.size(); ++i) {
        height += heights[i];
        if (height + layout_rect.top() <= text_rect.top()) {
            position.ry() += heights[i];
            continue;
        }
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : row.text.size();
        QString line = row.text.mid(starts[i], end - starts[i]);
        const bool too_wide = i < first->lineCount() && first->lineAt(int(i)).naturalTextWidth() > width;
        bool elide_last = last_shown == i;
        if (!too_wide && i + 1 < line_count) {
            const int next = int(height + heights.value(i + 1, heights[i]) / 2);
            if (next + layout_rect.top() > text_rect.height() + text_rect.top())
                elide_last = true;
        }
        if (too_wide || elide_last) {
            if (elide_last) {
                if (line.endsWith(QChar::LineSeparator))
                    line.chop(1);
                line += QChar(0x2026);
            }
            shown += metrics.elidedText(line, row.textElideMode, width);
            if (i < line_count - 1 && !shown.endsWith(QChar::LineSeparator))
                shown += QChar::LineSeparator;
        } else {
            shown += line;
        }
        if (height + layout_rect.top() >= text_rect.bottom() || last_shown == i)
            break;
    }

    painter->save();
    painter->setClipRect(row.rect, painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    painter->setPen(text_colour(row, style));
    draw_text(painter, row, shown, option, position, width);
    painter->restore();
    draw_focus();
}

void TaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    const QWidget* widget = row.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // A scaled or turned painter would blur a picture taken at the row's own size; an icon, a check
    // box, wrapping or an editor are the style's to lay out.
    const auto own_features = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator
        | QStyleOptionViewItem::WrapText;
    // A style that marks only the text of a selected or focused row sizes the mark by the text.
    const bool marks_text
        = !row.showDecorationSelected && (row.state & (QStyle::State_Selected | QStyle::State_HasFocus));
    if (row.rect.isEmpty() || painter->transform().type() > QTransform::TxTranslate || (row.features & own_features)
        || (row.state & QStyle::State_Editing) || marks_text) {
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
        return;
    }
    use_measures(row, style);

    // Everything the drawing depends on: the text, the room, the state, the colours and the font, and
    // the style with the sheet's rules that pick the widget by its class and name. A window opened
    // again on the same rows draws them from the pictures its predecessor left.
    QString key;
    QTextStream(&key) << "vantorel-row/" << widget_key(style, widget) << '/' << row.rect.width() << 'x'
                      << row.rect.height() << '@' << ratio << '/' << int(row.state) << '/' << int(row.features) << '/'
                      << int(row.direction) << '/' << int(row.displayAlignment) << '/' << int(row.textElideMode) << '/'
                      << row.backgroundBrush.color().rgba() << '.' << int(row.backgroundBrush.style()) << '/'
                      << palette_colours(row) << '/' << row.font.key() << '/' << row.text;
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap((QSizeF(row.rect.size()) * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter on_picture(&picture);
        on_picture.setRenderHints(painter->renderHints());
        on_picture.translate(-row.rect.topLeft());
        draw_row(&on_picture, row, style);
        on_picture.end();
        QPixmapCache::insert(key, picture);
    }
    painter->drawPixmap(row.rect.topLeft(), picture);
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    use_measures(option, style);

    const int height = scan(index.data(Qt::DisplayRole).toString(), true).height;
    // The width is left to the view, which gives a row the viewport's width and elides a line that
    // does not fit, rather than measuring every line of every row for a horizontal scroll bar.
    return { 1, m_->chrome + height };
}
