#include "forms/followup_form.h"
// Scaffold: replaced by the follow-up form's implementation.
FollowUpForm::FollowUpForm(qint64 id) : task_id(id) {}
void FollowUpForm::save() {}
