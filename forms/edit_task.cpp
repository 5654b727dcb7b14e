#include "forms/edit_task.h"
// Scaffold: replaced by the edit form's implementation.
EditTask::EditTask(qint64 id, TaskDetail* detail) : task_id(id), parent_detail(detail) {}
void EditTask::load_task() {}
void EditTask::save() {}
void EditTask::select_file() {}
