#pragma once

#include "app/store/tasks.h"
#include "platform/calendar/jalali_date.h"

// The task as the new-task and the edit form hold it in their fields: both forms have the same fields
// under the same names, and the store takes this record from either.
template <typename Form> TaskRecord task_from_fields(const Form& form)
{
    TaskRecord task;
    task.title = form.title_input->text();
    task.task_type = form.type_input->currentText();
    task.sender = form.sender_input->text();
    task.create_date = form.create_date_input->text();
    task.deadline = form.deadline_input->text();
    task.next_follow_date = form.follow_input->text();
    task.description = form.desc_input->text_to_store();
    task.file_path = form.selected_file;
    task.repeat = JalaliDate::Repeat(form.repeat_input->currentIndex());
    return task;
}
