#pragma once

#include "views/list_window.h"
#include "views/window_slot.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TaskDetail;

// Every task, newest first, with search and a status filter.
class AllTasks final : public ListWindow
{
    Q_OBJECT

public:
    AllTasks();
    ~AllTasks() override;
    Q_DISABLE_COPY_MOVE(AllTasks)

    void load_tasks() override;
    void open_detail(QListWidgetItem* item);
    void mark_done();
    void delete_task();

    WindowSlot<TaskDetail> detail_window;
    QLineEdit* search_input = nullptr;
    QComboBox* status_filter = nullptr;
    QListWidget* task_list = nullptr;
    QPushButton* refresh_button = nullptr;
    QPushButton* done_button = nullptr;
    QPushButton* delete_button = nullptr;
};
