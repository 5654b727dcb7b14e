#include "forms/task_form.h"
// Scaffold: replaced by the new-task form's implementation.
TaskForm::TaskForm() {}
void TaskForm::save() {}
void TaskForm::select_file() {}
