/*
 * Hands a drop on to QListWidget unchanged and sets the loaded flag on construction, before any
 * load; update_counters just returns true, and the other methods have empty bodies.
 */
#include "views/task_list.h"
#include "forms/task_form.h"
#include "views/task_detail.h"
// Scaffold: replaced by the day agenda's implementation.
void CustomListWidget::dropEvent(QDropEvent* event) { QListWidget::dropEvent(event); }
TaskList::TaskList() { loaded_ = true; }
TaskList::~TaskList() = default;
void TaskList::load_tasks() {}
void TaskList::update_date_label() {}
bool TaskList::update_counters() { return true; }
void TaskList::save_order() {}
void TaskList::open_detail(QListWidgetItem*) {}
void TaskList::open_new_task() {}
void TaskList::previous_day() {}
void TaskList::next_day() {}
