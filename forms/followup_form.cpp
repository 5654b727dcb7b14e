#include "forms/followup_form.h"

#include "app/database.h"
#include "forms/jalali_calendar.h"
#include "platform/desktop.h"
#include "platform/jalali_date.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace
{

DateInput* date_field(const QString& default_date, QLabel* label)
{
    auto* field = new DateInput(default_date, DateInputStyle::follow_up());
    field->input->setAccessibleName(label->text());
    // Two "📅" buttons in one form: the description says which date each one sets.
    field->calendar_button->setAccessibleDescription(label->text());
    label->setBuddy(field->input);
    return field;
}

} // namespace

FollowUpForm::FollowUpForm(qint64 id)
    : task_id(id)
{
    setWindowTitle(QStringLiteral("ثبت پیگیری جدید"));
    resize(500, 500);
    setLayoutDirection(Qt::RightToLeft);

    auto* layout = new QVBoxLayout(this);

    date_label = new QLabel(QStringLiteral("تاریخ پیگیری"));
    // Today as the form was opened: a form left open past midnight keeps the day it was opened on.
    date_input = date_field(JalaliDate::today().to_text(), date_label);

    person_label = new QLabel(QStringLiteral("شخص پیگیری شده / مخاطب"));
    person_input = new QLineEdit;
    person_input->setAccessibleName(person_label->text());
    person_label->setBuddy(person_input);

    result_label = new QLabel(QStringLiteral("نتیجه پیگیری"));
    result_input = new QTextEdit;
    result_input->setAcceptRichText(false);
    result_input->setAccessibleName(result_label->text());
    // Tab leaves the box instead of typing a tab, so the keyboard reaches the fields below it.
    result_input->setTabChangesFocus(true);
    result_label->setBuddy(result_input);

    next_label = new QLabel(QStringLiteral("تاریخ پیگیری بعدی"));
    next_input = date_field(QString(), next_label);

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
    layout->addWidget(save_button);

    // Top to bottom, and in each date row from the line edit on the right to its button on the left.
    const QList<QWidget*> order = { date_input->input, date_input->calendar_button, person_input, result_input,
        next_input->input, next_input->calendar_button, save_button };
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    connect(save_button, &QPushButton::clicked, this, &FollowUpForm::save);
}

void FollowUpForm::save()
{
    const QString next_date = next_input->text().trimmed();
    if (next_date.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("خطا"), QStringLiteral("لطفاً تاریخ پیگیری بعدی را وارد کنید"));
        return;
    }

    const StoreResult result
        = add_followup(task_id, date_input->text(), person_input->text(), result_input->toPlainText(), next_date);
    if (!desktop::report_task_write(this, result))
        return;

    QMessageBox::information(this, QStringLiteral("موفق"), QStringLiteral("پیگیری ثبت شد"));
    Q_EMIT saved();
    close();
}
