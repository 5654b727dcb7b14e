#pragma once

#include "app/store/tasks.h"

#include <QColor>
#include <QListWidgetItem>
#include <QString>

// How a task row is drawn, judged against a reference day: the shown day in the agenda, today in
// the all-tasks browser. The checks run in this order, so a Done row is never drawn as overdue.
enum class RowKind { Done, Overdue, Other };

RowKind row_kind(const TaskRow& row, const QString& reference_day);

// A stored value as one line of a row: its first line, and no more characters than the widest row
// can show, with "…" where anything was left out. A row then has as many lines as it has fields
// whatever the task holds, and the whole value stays in the detail window.
inline constexpr qsizetype MAX_ROW_FIELD_CHARS = 512;
QString row_field(const QString& value);

// Between a repeating task's row mark and its title.
inline const QString REPEAT_MARK = QStringLiteral("\U0001F501 ");

// Row texts: lines joined by line feeds, no line feed at the end. A NULL column adds no text.
QString agenda_row_text(const TaskRow& row, RowKind kind);
QString browser_row_text(const TaskRow& row, RowKind kind);

// The row's background; an invalid colour keeps the list's default.
QColor row_background(const TaskRow& row, RowKind kind);

// A list row with the task's id under TaskIdRole and its background, not yet in any list, so
// that filling it emits nothing.
QListWidgetItem* make_task_item(const TaskRow& row, const QString& text, RowKind kind);

// A task row that answers its text and background from members of its own. A day of thousands of
// rows is rebuilt on every reload: each row then keeps one stored value (the id, which a drag
// carries along) instead of an allocated list of three, and no brush.
class TaskRowItem final : public QListWidgetItem
{
public:
    TaskRowItem(qint64 id, const QString& text, const QColor& background);
    ~TaskRowItem() override = default;
    TaskRowItem& operator=(const TaskRowItem&) = delete;

    QVariant data(int role) const override;
    void setData(int role, const QVariant& value) override;
    QListWidgetItem* clone() const override;

private:
    TaskRowItem(const TaskRowItem&) = default;

    QString text_;
    QRgb background_ = 0;
    bool has_background_ = false;
};
