#pragma once

#include "app/database.h"

#include <QColor>
#include <QStyledItemDelegate>

class QListWidgetItem;

// How a task row is drawn, judged against a reference day: the shown day in the agenda, today in
// the all-tasks browser. The checks run in this order, so a Done row is never drawn as overdue.
enum class RowKind { Done, Overdue, Other };

RowKind row_kind(const TaskRow& row, const QString& reference_day);

QString agenda_row_text(const TaskRow& row, RowKind kind);
QString browser_row_text(const TaskRow& row, RowKind kind);

// The row's background; an invalid colour keeps the list's default.
QColor row_background(const TaskRow& row, RowKind kind);

// A list row with the task's id under Qt::UserRole and its background.
QListWidgetItem* make_task_item(const TaskRow& row, const QString& text, RowKind kind);

// Sizes multi-line rows by counting their lines, instead of laying out every row's text: a list of
// thousands of tasks would otherwise spend seconds measuring rows that are never on screen.
class TaskRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
