#pragma once

#include "views/list_window.h"
#include "views/window_slot.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TaskDetail;

// Every task, newest first, with a search over title, sender and description and a status filter.
class AllTasks final : public ListWindow
{
    Q_OBJECT

public:
    AllTasks();
    ~AllTasks() override;
    Q_DISABLE_COPY_MOVE(AllTasks)

    // Reloads under the current search text and filter; every change of either one calls it.
    void load_tasks() override;
    void open_detail(QListWidgetItem* item);
    void mark_done();
    void delete_task();

    WindowSlot<TaskDetail> detail_window;
    QLabel* heading = nullptr;
    QLineEdit* search_input = nullptr;
    QComboBox* status_filter = nullptr;
    QListWidget* task_list = nullptr;
    QPushButton* refresh_button = nullptr;
    QPushButton* done_button = nullptr;
    QPushButton* delete_button = nullptr;

private:
    // The current row's task id; none, after the warning, when no row is current.
    std::optional<qint64> current_task_id();
    bool load_rows();
};
