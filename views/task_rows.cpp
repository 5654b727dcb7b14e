#include "views/task_rows.h"

#include "views/list_window.h"

#include <QApplication>
#include <QListWidgetItem>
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
#include <cmath>

namespace
{

constexpr QChar LF = u'\n';

// Distinct fonts are few; the bound only keeps an index in 16 bits.
constexpr qsizetype MAX_METRICS = 0x7FFF;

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

void TaskRowDelegate::reset(const QStyleOptionViewItem& option, const QStyle* style) const
{
    bmp_.clear();
    astral_.clear();
    metrics_.clear();
    script_letter_.clear();
    measured_style_ = style;
    measured_font_ = option.font;

    // An empty line (a row ending in a line feed) is as tall as the font's own line.
    QTextLayout empty(QString(QChar(QChar::LineSeparator)), option.font);
    empty.beginLayout();
    empty.createLine();
    const QTextLine last = empty.createLine();
    empty.endLayout();
    empty_line_ = { last.ascent(), last.descent() };

    // The style's own margins around the text, from one line the style measures and this delegate
    // adds up the same way.
    QStyleOptionViewItem sample = option;
    sample.features |= QStyleOptionViewItem::HasDisplay;
    sample.features &= ~(QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator);
    sample.text = QStringLiteral("x");
    const LineMetrics x = char_metrics(U'x', QChar::Script_Latin);
    chrome_ = style->sizeFromContents(QStyle::CT_ItemViewItem, &sample, QSize(), option.widget).height()
        - int(std::ceil(x.ascent + x.descent));
}

TaskRowDelegate::LineMetrics TaskRowDelegate::measure(char32_t c, int context_script) const
{
    QString text;
    const int own_script = QChar::script(c);
    // A space, a digit or a mark takes the font chosen for the run of letters around it.
    if (own_script != context_script)
        text = script_letter_.value(context_script).text;
    text += QString::fromUcs4(&c, 1);
    QTextLayout layout(text, measured_font_);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return { line.ascent(), line.descent() };
}

TaskRowDelegate::LineMetrics TaskRowDelegate::char_metrics(char32_t c, int context_script) const
{
    qint16* slot = nullptr;
    if (c <= 0xFFFF) {
        QList<qint16>& table = bmp_[context_script];
        if (table.isEmpty())
            table.fill(-1, 0x10000);
        slot = &table[qsizetype(c)];
    } else {
        const quint64 key = (quint64(quint32(context_script)) << 32) | c;
        auto found = astral_.find(key);
        if (found == astral_.end())
            found = astral_.insert(key, -1);
        slot = &found.value();
    }
    if (*slot >= 0)
        return metrics_[*slot];

    const LineMetrics measured = measure(c, context_script);
    // Fonts are few: characters drawn with fonts of the same ascent and descent share one entry.
    const auto same = std::find_if(metrics_.cbegin(), metrics_.cend(),
        [&](const LineMetrics& known) { return known.ascent == measured.ascent && known.descent == measured.descent; });
    if (same != metrics_.cend())
        *slot = qint16(same - metrics_.cbegin());
    else if (metrics_.size() < MAX_METRICS) {
        *slot = qint16(metrics_.size());
        metrics_.append(measured);
    }
    return measured;
}

void TaskRowDelegate::note_letter(char32_t c, int script) const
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
    // What was measured beside the earlier letter is measured again beside this one.
    QList<qint16>& table = bmp_[script];
    for (char32_t other = 0; other <= 0xFFFF; ++other) {
        if (QChar::script(other) <= QChar::Script_Common)
            table[qsizetype(other)] = -1;
    }
    astral_.clear();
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

} // namespace

void TaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    const QWidget* widget = row.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // A scaled or turned painter would blur a picture taken at the row's own size.
    if (row.rect.isEmpty() || painter->transform().type() > QTransform::TxTranslate) {
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
        return;
    }

    // Everything the style's drawing depends on: the text, the room, the state, the colours and the
    // font, and the style with the sheet's rules that pick the widget by its class and name. A window
    // opened again on the same rows draws them from the pictures its predecessor left.
    QString key;
    QTextStream(&key) << "vantorel-row/" << quintptr(style) << '/'
                      << (widget ? QLatin1String(widget->metaObject()->className()) : QLatin1String()) << '#'
                      << (widget ? widget->objectName() : QString()) << '/' << row.rect.width() << 'x'
                      << row.rect.height() << '@' << ratio << '/' << int(row.state) << '/' << int(row.features) << '/'
                      << int(row.direction) << '/' << row.backgroundBrush.color().rgba() << '.'
                      << int(row.backgroundBrush.style()) << '/' << palette_colours(row) << '/' << row.font.key() << '/'
                      << row.text;
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap((QSizeF(row.rect.size()) * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter on_picture(&picture);
        on_picture.setRenderHints(painter->renderHints());
        on_picture.translate(-row.rect.topLeft());
        style->drawControl(QStyle::CE_ItemViewItem, &row, &on_picture, widget);
        on_picture.end();
        QPixmapCache::insert(key, picture);
    }
    painter->drawPixmap(row.rect.topLeft(), picture);
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    if (style != measured_style_ || option.font != measured_font_)
        reset(option, style);

    const QString text = index.data(Qt::DisplayRole).toString();
    const qsizetype length = text.size();

    // A character without a script of its own (a space, a digit, an emoji, a mark) is drawn in the
    // run of the letters before it, or at the start of the text in the run of the first letter. Each
    // script's letter is known before anything is measured beside it.
    int preceding = QChar::Script_Common;
    int last_noted = QChar::Script_Common;
    for (const QChar ch : text) {
        const int script = QChar::script(ch.unicode());
        if (script <= QChar::Script_Common || script == last_noted)
            continue;
        if (preceding == QChar::Script_Common)
            preceding = script;
        note_letter(ch.unicode(), script);
        last_noted = script;
    }

    int height = 0;
    LineMetrics line;
    bool line_empty = true;
    auto end_line = [&] {
        if (line_empty)
            line = empty_line_;
        height += int(std::ceil(line.ascent + line.descent));
        line = {};
        line_empty = true;
    };
    auto take = [&](const LineMetrics& m) {
        line.ascent = std::max(line.ascent, m.ascent);
        line.descent = std::max(line.descent, m.descent);
        line_empty = false;
    };
    for (qsizetype i = 0; i < length; ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < length && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const bool line_break = c == LF.unicode();
        // The style turns line feeds into line separators, which belong to the line they end.
        if (line_break)
            c = QChar::LineSeparator;
        const int script = QChar::script(c);
        if (script > QChar::Script_Common) {
            if (c > 0xFFFF)
                note_letter(c, script);
            preceding = script;
            take(char_metrics(c, script));
        } else {
            take(char_metrics(c, preceding));
        }
        if (line_break)
            end_line();
    }
    end_line();
    // The width is left to the view, which gives a row the viewport's width and elides a line that
    // does not fit, rather than measuring every line of every row for a horizontal scroll bar.
    return { 1, chrome_ + height };
}
