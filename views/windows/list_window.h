#pragma once

#include "views/lists/window_slot.h"
#include "views/rows/task_roles.h"

#include <QWidget>

#include <optional>

class BackgroundWrite;
class QListWidgetItem;
class QModelIndex;
class QPushButton;
class TaskDetail;
class UndoLine;

// The id a row carries, none for a row that stands for no task.
std::optional<qint64> task_id_of(const QModelIndex& row);
std::optional<qint64> task_id_of(const QListWidgetItem* row);

// A push button with the name a screen reader announces for it, where the shown text is an emoji
// and a word or two.
QPushButton* named_button(const QString& text, const QString& accessible_name);

// A window listing tasks that a detail window reloads after it changed a task: the day agenda and
// the all-tasks browser. Each opens one detail window at a time.
class ListWindow : public QWidget
{
    Q_OBJECT

public:
    ListWindow();
    ~ListWindow() override;
    Q_DISABLE_COPY_MOVE(ListWindow)

    virtual void load_tasks() = 0;
    // False when the load at construction failed: such a window is not shown.
    bool loaded() const { return loaded_; }

    // Opens the row's task in a detail window, replacing the one this list opened before. A row whose
    // task is gone says so and reloads the list; a row that stands for no task opens nothing.
    void open_detail(const QModelIndex& row);
    // The task a command on this row acts on. A row whose task is gone says so, reloads the list and
    // gives none; so does a row that stands for no task, without a word.
    std::optional<qint64> task_of_row(const QModelIndex& row);

    WindowSlot<TaskDetail> detail_window;
    // The last done or delete made here or in a detail window opened here, to be taken back; the
    // window puts it at its foot.
    UndoLine* undo_line = nullptr;
    // This window's writes (a done, a delete, an undo), one at a time beside it. Made before the undo
    // line, which writes through it.
    BackgroundWrite* write = nullptr;

protected:
    // What was done here can be undone only while the window is open.
    void closeEvent(QCloseEvent* event) override;

    bool loaded_ = false;
};
