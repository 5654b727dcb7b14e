/*
 * Keeps the task's id and the list window it is given; the remaining methods have empty bodies, so
 * calling them changes nothing.
 */
#include "views/task_detail.h"
#include "forms/edit_task.h"
#include "forms/followup_form.h"
// Scaffold: replaced by the task detail window's implementation.
TaskDetail::TaskDetail(qint64 id, ListWindow* list) : task_id(id), parent_list(list) {}
TaskDetail::~TaskDetail() = default;
void TaskDetail::load_task() {}
void TaskDetail::open_followup() {}
void TaskDetail::after_followup_saved() {}
void TaskDetail::mark_done() {}
void TaskDetail::open_edit() {}
void TaskDetail::open_attachment() {}
