#pragma once

#include "app/database.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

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

// A list row with the task's id under Qt::UserRole and its background, not yet in any list, so
// that filling it emits nothing.
QListWidgetItem* make_task_item(const TaskRow& row, const QString& text, RowKind kind);

// Sizes multi-line rows without laying out each row's text: a list of thousands of tasks would
// otherwise spend seconds measuring rows that are never on screen. A line's height depends only on
// the fonts its characters come from, so rows are told apart by their shape (the number of lines,
// and the characters beyond Latin and Arabic script on each line, such as a leading emoji, which an
// emoji font draws taller), and the style measures one sample row per shape, exactly as it would
// measure the row itself.
class TaskRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Shape
    {
        QString shape;
        int height = 0;
    };
    static constexpr int RECENT_SHAPES = 8;

    mutable QHash<QString, int> heights_;
    // The shapes met last, searched before the table without building a key.
    mutable QList<Shape> recent_;
    mutable QFont measured_font_;
    mutable const QStyle* measured_style_ = nullptr;
};
