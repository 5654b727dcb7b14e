#include "views/task_rows.h"

#include <QApplication>
#include <QListWidgetItem>
#include <QStyle>

namespace {

const QString LF = QStringLiteral("\n");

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
        return QStringLiteral("✔ ") + row.title + LF + QStringLiteral("وضعیت: انجام شد") + LF
            + QStringLiteral("انجام در: ") + row.done_date + LF + QStringLiteral("نوع: ") + row.task_type + LF
            + QStringLiteral("شخص: ") + row.sender;
    case RowKind::Overdue:
        return QStringLiteral("🟠 ") + row.title + LF + QStringLiteral("مانده از: ") + row.next_follow_date + LF
            + QStringLiteral("نوع: ") + row.task_type + LF + QStringLiteral("شخص: ") + row.sender;
    case RowKind::Other:
        break;
    }
    return QStringLiteral("📌 ") + row.title + LF + QStringLiteral("وضعیت: ") + row.status + LF
        + QStringLiteral("نوع: ") + row.task_type + LF + QStringLiteral("شخص: ") + row.sender + LF
        + QStringLiteral("پیگیری: ") + row.next_follow_date;
}

QString browser_row_text(const TaskRow& row, RowKind kind)
{
    switch (kind) {
    case RowKind::Done:
        return agenda_row_text(row, kind);
    case RowKind::Overdue:
        return QStringLiteral("🟠 ") + row.title + LF + QStringLiteral("وضعیت: عقب افتاده") + LF
            + QStringLiteral("پیگیری: ") + row.next_follow_date + LF + QStringLiteral("نوع: ") + row.task_type + LF
            + QStringLiteral("شخص: ") + row.sender;
    case RowKind::Other:
        break;
    }
    return QStringLiteral("📌 ") + row.title + LF + QStringLiteral("وضعیت: ") + row.status + LF
        + QStringLiteral("پیگیری: ") + row.next_follow_date + LF + QStringLiteral("نوع: ") + row.task_type + LF
        + QStringLiteral("شخص: ") + row.sender;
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
    item->setData(Qt::UserRole, row.id);
    const QColor background = row_background(row, kind);
    if (background.isValid())
        item->setBackground(background);
    return item;
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    const QFontMetrics metrics(option.font);
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // The style's text margins on both sides, as QStyledItemDelegate would add them.
    const int margin = (style->pixelMetric(QStyle::PM_FocusFrameVMargin, &option, option.widget) + 1) * 2;
    return {1, lines * metrics.lineSpacing() + margin};
}
