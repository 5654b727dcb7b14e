#include "forms/task/followup_form.h"

#include "app/store/tasks.h"
#include "forms/dialogs/background_write.h"
#include "forms/dialogs/messages.h"
#include "forms/fields/form_support.h"
#include "forms/fields/jalali_calendar.h"
#include "platform/calendar/jalali_date.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FollowUpForm::FollowUpForm(qint64 id)
    : task_id(id)
{
    setWindowTitle(QStringLiteral("ثبت پیگیری جدید"));
    resize(500, 500);
    setLayoutDirection(Qt::RightToLeft);

    auto* layout = new QVBoxLayout(this);

    date_label = new QLabel(QStringLiteral("تاریخ پیگیری"));
    // Today as the form was opened: a form left open past midnight keeps the day it was opened on.
    date_input = form_support::date_field(JalaliDate::today().to_text(), DateInputStyle::follow_up(), date_label);

    person_label = new QLabel(QStringLiteral("شخص پیگیری شده / مخاطب"));
    person_input = form_support::captioned(person_label, form_support::single_line_field());

    result_label = new QLabel(QStringLiteral("نتیجه پیگیری"));
    result_input = form_support::captioned(result_label, new form_support::PlainTextEdit);
    // Tab leaves the box instead of typing a tab, so the keyboard reaches the fields below it.
    result_input->setTabChangesFocus(true);

    next_label = new QLabel(QStringLiteral("تاریخ پیگیری بعدی"));
    next_input = form_support::date_field(QString(), DateInputStyle::follow_up(), next_label);

    save_button = new QPushButton(QStringLiteral("ذخیره پیگیری"));
    save_button->setAccessibleName(save_button->text());

    layout->addWidget(date_label);
    layout->addWidget(date_input);
    layout->addWidget(person_label);
    layout->addWidget(person_input);
    layout->addWidget(result_label);
    layout->addWidget(result_input);
    layout->addWidget(next_label);
    layout->addWidget(next_input);
    write = new BackgroundWrite(this);
    layout->addWidget(write->waiting_label);
    layout->addWidget(save_button);

    // Top to bottom, and in each date row from the line edit on the right to its button on the left.
    form_support::chain_tab_order({ date_input->input, date_input->calendar_button, person_input, result_input,
        next_input->input, next_input->calendar_button, save_button });

    connect(save_button, &QPushButton::clicked, this, &FollowUpForm::save);
}

void FollowUpForm::save()
{
    const QString next_date = next_input->text().trimmed();
    if (next_date.isEmpty()) {
        messages::warn(this, QStringLiteral("خطا"), QStringLiteral("لطفاً تاریخ پیگیری بعدی را وارد کنید"));
        return;
    }

    const FollowUpRecord followup { date_input->text(), person_input->text(), result_input->text_to_store(),
        next_date };
    write->start([id = task_id, followup] { return add_followup(id, followup); },
        [this](const Result<void>& result) {
            if (!messages::report_task_write(this, result))
                return;
            messages::inform(this, QStringLiteral("موفق"), QStringLiteral("پیگیری ثبت شد"));
            Q_EMIT saved();
            close();
        });
}
