#include "views/all_tasks.h"
#include "views/task_detail.h"
// Scaffold: replaced by the all-tasks browser's implementation.
AllTasks::AllTasks() { loaded_ = true; }
AllTasks::~AllTasks() = default;
void AllTasks::load_tasks() {}
void AllTasks::open_detail(QListWidgetItem*) {}
void AllTasks::mark_done() {}
void AllTasks::delete_task() {}
