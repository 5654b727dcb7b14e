#include "views/windows/list_window.h"

#include "forms/dialogs/background_write.h"
#include "forms/dialogs/messages.h"
#include "views/lists/undo_line.h"
#include "views/windows/task_detail.h"

#include <QCloseEvent>

#include <QListWidgetItem>
#include <QModelIndex>
#include <QPushButton>

#include <memory>

namespace
{

std::optional<qint64> id_in(const QVariant& id)
{
    if (!id.isValid())
        return std::nullopt;
    return id.toLongLong();
}

} // namespace

std::optional<qint64> task_id_of(const QModelIndex& row)
{
    return id_in(row.data(TaskIdRole));
}

std::optional<qint64> task_id_of(const QListWidgetItem* row)
{
    return row ? id_in(row->data(TaskIdRole)) : std::nullopt;
}

QPushButton* named_button(const QString& text, const QString& accessible_name)
{
    auto* button = new QPushButton(text);
    button->setAccessibleName(accessible_name);
    return button;
}

ListWindow::ListWindow()
{
    write = new BackgroundWrite(this);
    undo_line = new UndoLine(this, write);
    // An undo that found its task gone or changed wrote nothing, and so announced nothing: the rows
    // that led to it may be stale.
    connect(undo_line, &UndoLine::undone, this, [this] { load_tasks(); });
}

void ListWindow::closeEvent(QCloseEvent* event)
{
    undo_line->withdraw();
    QWidget::closeEvent(event);
}

ListWindow::~ListWindow() = default;

void ListWindow::open_detail(const QModelIndex& row)
{
    const std::optional<qint64> id = task_of_row(row);
    if (!id)
        return;
    TaskDetail* detail = detail_window.replace(std::make_unique<TaskDetail>(*id));
    connect(detail, &TaskDetail::marked_done, undo_line, &UndoLine::offer_done);
    detail->show();
}

std::optional<qint64> ListWindow::task_of_row(const QModelIndex& row)
{
    if (row.data(GoneRole).toBool()) {
        // The row outlived its task: said so, and the reload takes the row away.
        messages::show_missing_task(this);
        load_tasks();
        return std::nullopt;
    }
    return task_id_of(row);
}
