#include "views/rows/task_rows.h"

#include "views/rows/colour_emoji.h"
#include "views/rows/row_measures.h"

#include <QApplication>
#include <QCache>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QStyle>
#include <QTextLayout>
#include <QTextStream>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

struct TaskRowDelegate::Look {
    Look(const QString& look_key, const QStyleOptionViewItem& option, const QStyle* style)
        : key(look_key)
        , measures(option, style)
        , emoji(option.font)
        , text_colours(64)
        , text_shifts(64)
    {
    }

    const QString key;
    RowMeasures measures;
    ColourEmoji emoji;
    // By the row's state and colours.
    QCache<QString, QColor> text_colours;
    // By the row's size and layout: how far the style draws a row's text from where its own text
    // rectangle says. A sheet's item padding without a background of its own is left out of the text's
    // place by the style that draws it, though the rectangle it reports holds it.
    QCache<QString, qreal> text_shifts;
    // What the look was last found for, so that the next row of the same list finds it without
    // building its key. Guarded: a widget or style freed and another made in its place is not the same.
    QPointer<const QWidget> widget;
    QPointer<const QStyle> style;
    quint64 generation = 0;
};

namespace
{

// Looks of lists kept for the process; the least recently used go first.
constexpr int MAX_LOOKS = 16;

QCache<QString, std::shared_ptr<TaskRowDelegate::Look>>& looks()
{
    static QCache<QString, std::shared_ptr<TaskRowDelegate::Look>> kept(MAX_LOOKS);
    return kept;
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

    // What the style does with a row holding one letter: the pen and the place it draws the text with.
    inline static const QString PROBE_TEXT = QStringLiteral("x");
    struct Drawn {
        std::optional<QColor> colour;
        std::optional<QPointF> at;
    };
    static Drawn probe(const QStyleOptionViewItem& row, const QStyle* style)
    {
        QStyleOptionViewItem probe = row;
        probe.text = PROBE_TEXT;
        PenRecorder recorder;
        QPainter painter(&recorder);
        style->drawControl(QStyle::CE_ItemViewItem, &probe, &painter, row.widget);
        painter.end();
        return { recorder.text_colour(), recorder.text_at() };
    }
    // Where the first text was drawn: the start of its baseline.
    std::optional<QPointF> text_at() const { return engine_.text_at; }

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
        void drawTextItem(const QPointF& at, const QTextItem&) override
        {
            if (!text_colour)
                text_at = state->transform().map(at);
            text_colour = state->pen().color();
        }
        Type type() const override { return QPaintEngine::User; }

        std::optional<QColor> text_colour;
        std::optional<QPointF> text_at;
    };
    mutable Engine engine_;
};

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

QColor text_colour(const QStyleOptionViewItem& row, const QStyle* style, TaskRowDelegate::Look& look)
{
    const QStyle::State states = QStyle::State_Selected | QStyle::State_Enabled | QStyle::State_Active
        | QStyle::State_MouseOver | QStyle::State_HasFocus;
    const QString key = QString::number(int(row.state & states)) + QLatin1Char('/') + palette_colours(row);
    if (const QColor* known = look.text_colours.object(key))
        return *known;

    const PenRecorder::Drawn drawn = PenRecorder::probe(row, style);
    const QColor colour = drawn.colour.value_or(row.palette.color(QPalette::Text));
    look.text_colours.insert(key, new QColor(colour));
    return colour;
}

// How far right of `text_rect` the style draws the text of the row: a one-letter probe, drawn by the
// style and laid out here as the row's text is.
qreal text_shift(const QStyleOptionViewItem& row, const QStyle* style, const QTextOption& option,
    const QRect& text_rect, TaskRowDelegate::Look& look)
{
    QString key;
    QTextStream(&key) << row.rect.width() << 'x' << row.rect.height() << '/' << text_rect.x() - row.rect.x() << '.'
                      << text_rect.width() << '/' << int(row.state) << '/' << int(row.features) << '/'
                      << int(row.direction) << '/' << int(row.displayAlignment) << '/' << row.showDecorationSelected;
    if (const qreal* known = look.text_shifts.object(key))
        return *known;

    qreal shift = 0;
    if (const std::optional<QPointF> at = PenRecorder::probe(row, style).at) {
        QTextLayout own(PenRecorder::PROBE_TEXT, row.font);
        own.setTextOption(option);
        own.beginLayout();
        QTextLine line = own.createLine();
        line.setLineWidth(text_rect.width());
        own.endLayout();
        const QList<QGlyphRun> runs = own.glyphRuns();
        if (!runs.isEmpty() && !runs.first().positions().isEmpty())
            shift = at->x() - (text_rect.x() + runs.first().positions().first().x());
    }
    look.text_shifts.insert(key, new qreal(shift));
    return shift;
}

// The text as one layout, each line on the baseline it has with its tallest characters.
std::unique_ptr<QTextLayout> lay_out(const QString& text, const QList<RowMeasures::LineMetrics>& lines,
    const QFont& font, const QTextOption& option, int line_width, const QList<QTextLayout::FormatRange>& formats = {})
{
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->setTextOption(option);
    layout->setFormats(formats);
    layout->beginLayout();
    qreal top = 0;
    for (const RowMeasures::LineMetrics& metrics : lines) {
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

} // namespace

TaskRowDelegate::~TaskRowDelegate() = default;

std::shared_ptr<TaskRowDelegate::Look> TaskRowDelegate::look_for(
    const QStyleOptionViewItem& option, const QStyle* style) const
{
    const quint64 generation = row_look::generation();
    if (look_ && look_->generation == generation && look_->widget == option.widget && look_->style == style
        && look_->measures.font() == option.font)
        return look_;
    // A change of the list's style, font or palette must reach every kept measure and picture. The
    // watch only listens; the widget itself is not changed.
    row_look::watch(const_cast<QWidget*>(option.widget));
    const QString key = row_look::key(style, option.widget, option.font);
    QCache<QString, std::shared_ptr<Look>>& kept = looks();
    std::shared_ptr<Look> look;
    if (const std::shared_ptr<Look>* known = kept.object(key)) {
        look = *known;
    } else {
        // Fonts go with the application: nothing measured may outlive it.
        static const bool cleared_at_exit = [] {
            if (QCoreApplication::instance())
                QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { looks().clear(); });
            return true;
        }();
        Q_UNUSED(cleared_at_exit)
        look = std::make_shared<Look>(key, option, style);
        kept.insert(key, new std::shared_ptr<Look>(look));
    }
    look->widget = option.widget;
    look->style = style;
    look->generation = generation;
    look_ = look;
    return look;
}

void TaskRowDelegate::draw_text(QPainter* painter, const QString& text, const QTextOption& option,
    const QPointF& position, int line_width, Look& look) const
{
    const RowMeasures::Scan scanned = look.measures.scan(text);
    QList<QTextLayout::FormatRange> formats;
    QList<qsizetype> stand_ins;
    const QString laid = look.emoji.stand_in_text(text, scanned.runs, look.measures, &formats, &stand_ins);
    const std::unique_ptr<QTextLayout> layout
        = lay_out(laid, scanned.lines, look.measures.font(), option, line_width, formats);
    layout->draw(painter, position);
    look.emoji.draw_runs(painter, *layout, position, text, scanned.runs, stand_ins, look.measures);
}

void TaskRowDelegate::draw_row(
    QPainter* painter, const QStyleOptionViewItem& row, const QStyle* style, Look& look) const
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
    const RowMeasures::Scan whole = look.measures.scan(row.text);
    QList<QTextLayout::FormatRange> stand_in_formats;
    QList<qsizetype> stand_ins;
    const QString laid = look.emoji.stand_in_text(row.text, whole.runs, look.measures, &stand_in_formats, &stand_ins);
    const std::unique_ptr<QTextLayout> first
        = lay_out(laid, whole.lines, row.font, option, display.width(), stand_in_formats);
    qreal natural = 0;
    for (int i = 0; i < first->lineCount(); ++i)
        natural = std::max(natural, first->lineAt(i).naturalTextWidth());
    qreal full_height = 0;
    for (const RowMeasures::LineMetrics& line : whole.lines)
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
    QPointF position(text_rect.x() + text_shift(row, style, option, text_rect, look), layout_rect.top());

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
            const int next = int(height) + heights.value(i + 1, heights[i]) / 2;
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
    painter->setPen(text_colour(row, style, look));
    draw_text(painter, shown, option, position, width, look);
    painter->restore();
    draw_focus();
}

void TaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    row.text = RowMeasures::shown_part(row.text);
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
    const std::shared_ptr<Look> look = look_for(row, style);

    // Everything the drawing depends on: the text, the room, the state, the colours and the font, and
    // the style with the sheet's rules that pick the widget by its class and name. A window opened
    // again on the same rows draws them from the pictures its predecessor left.
    QString key;
    QTextStream(&key) << "vantorel-row/" << look->key << '/' << row.rect.width() << 'x' << row.rect.height() << '@'
                      << ratio << '/' << int(row.state) << '/' << int(row.features) << '/' << int(row.direction) << '/'
                      << int(row.displayAlignment) << '/' << int(row.textElideMode) << '/'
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
        draw_row(&on_picture, row, style, *look);
        on_picture.end();
        QPixmapCache::insert(key, picture);
    }
    painter->drawPixmap(row.rect.topLeft(), picture);
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const std::shared_ptr<Look> look = look_for(option, style);

    const int height = look->measures.shown_height(index.data(Qt::DisplayRole).toString());
    // The width is left to the view, which gives a row the viewport's width and elides a line that
    // does not fit, rather than measuring every line of every row for a horizontal scroll bar.
    return { 1, look->measures.chrome() + height };
}
