#include "forms/edit_task.h"

#include "app/database.h"
#include "forms/jalali_calendar.h"
#include "platform/desktop.h"
#include "platform/file_ops.h"
#include "platform/jalali_date.h"
#include "views/task_detail.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSizePolicy>
#include <QTextEdit>
#include <QVBoxLayout>

namespace
{

const QString CHOOSE_FILE_TEXT = QStringLiteral("\U0001F4CE انتخاب فایل جدید");

QLabel* caption(const QString& text, QVBoxLayout* layout)
{
    auto* label = new QLabel(text);
    layout->addWidget(label);
    return label;
}

template <typename Field> Field* field(Field* widget, QLabel* label, QVBoxLayout* layout)
{
    widget->setAccessibleName(label->text());
    label->setBuddy(widget);
    layout->addWidget(widget);
    return widget;
}

DateInput* date_field(const QString& default_date, QLabel* label, QVBoxLayout* layout)
{
    auto* date = new DateInput(default_date, DateInputStyle::edit_task());
    date->input->setAccessibleName(label->text());
    // Three "📅" buttons in one form: the description says which date each one sets.
    date->calendar_button->setAccessibleDescription(label->text());
    // The style sheet takes the button's padding away; without a floor its "📅" is cut in half.
    date->calendar_button->setMinimumWidth(36);
    label->setBuddy(date->input);
    layout->addWidget(date);
    return date;
}

// A line edit holds 32767 characters unless told otherwise. A longer stored value, left by another
// program or an older version, comes back whole: an untouched save must not cut it.
void show_whole(QLineEdit* edit, const QString& text)
{
    if (text.size() > edit->maxLength())
        edit->setMaxLength(int(text.size()));
    edit->setText(text);
}

} // namespace

EditTask::EditTask(qint64 id, TaskDetail* detail)
    : task_id(id)
    , parent_detail(detail)
{
    setWindowTitle(QStringLiteral("ویرایش کار"));
    resize(500, 650);
    setLayoutDirection(Qt::RightToLeft);

    auto* layout = new QVBoxLayout(this);

    title_input = field(new QLineEdit, caption(QStringLiteral("عنوان کار"), layout), layout);

    type_input = field(new QComboBox, caption(QStringLiteral("نوع کار"), layout), layout);
    type_input->addItems({ QStringLiteral("نامه"), QStringLiteral("تماس"), QStringLiteral("جلسه"),
        QStringLiteral("یادداشت"), QStringLiteral("سایر") });

    sender_input = field(new QLineEdit, caption(QStringLiteral("فرستنده / شخص مرتبط"), layout), layout);

    create_date_input
        = date_field(JalaliDate::today().to_text(), caption(QStringLiteral("تاریخ ایجاد"), layout), layout);
    deadline_input = date_field(QString(), caption(QStringLiteral("مهلت نهایی"), layout), layout);
    follow_input = date_field(QString(), caption(QStringLiteral("تاریخ پیگیری بعدی"), layout), layout);

    desc_input = field(new QTextEdit, caption(QStringLiteral("توضیحات"), layout), layout);
    desc_input->setMaximumHeight(120);
    // The description is the user's text: pasted formatting is dropped, as the save keeps plain text only.
    desc_input->setAcceptRichText(false);
    desc_input->setTabChangesFocus(true);

    file_button = new QPushButton(CHOOSE_FILE_TEXT);
    file_button->setAccessibleName(QStringLiteral("انتخاب فایل جدید"));
    // A long file name is cut off on the button instead of widening the form; the tooltip holds the path.
    file_button->setSizePolicy(QSizePolicy::Ignored, file_button->sizePolicy().verticalPolicy());
    layout->addWidget(file_button);

    save_button = new QPushButton(QStringLiteral("\U0001F4BE ذخیره تغییرات"));
    save_button->setAccessibleName(QStringLiteral("ذخیره تغییرات"));
    layout->addWidget(save_button);

    // Top to bottom; in each date row from the line edit on the right to its button on the left.
    const QList<QWidget*> order = { title_input, type_input, sender_input, create_date_input->input,
        create_date_input->calendar_button, deadline_input->input, deadline_input->calendar_button, follow_input->input,
        follow_input->calendar_button, desc_input, file_button, save_button };
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    connect(file_button, &QPushButton::clicked, this, &EditTask::select_file);
    connect(save_button, &QPushButton::clicked, this, &EditTask::save);

    load_task();
}

void EditTask::load_task()
{
    TaskRecord task;
    const StoreResult result = ::load_task(task_id, &task);
    if (result.failed()) {
        desktop::show_storage_error(this, result.error);
        return;
    }
    // A task deleted elsewhere keeps the form as built; saving it is what reports the loss.
    if (result.missing())
        return;

    // NULL columns of older databases arrive as empty text and show as empty fields.
    show_whole(title_input, task.title);
    const int type_index = type_input->findText(task.task_type);
    if (type_index >= 0)
        type_input->setCurrentIndex(type_index);
    show_whole(sender_input, task.sender);
    show_whole(create_date_input->input, task.create_date);
    show_whole(deadline_input->input, task.deadline);
    show_whole(follow_input->input, task.next_follow_date);
    desc_input->setPlainText(task.description);

    selected_file = task.file_path;
    const QString path = selected_file.value_or(QString());
    if (!path.isEmpty()) {
        file_button->setText(file_ops::last_component(path));
        file_button->setToolTip(path);
    }
}

void EditTask::select_file()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("انتخاب فایل"), QString(), QStringLiteral("All Files (*.*)"));
    if (path.isEmpty())
        return;
    selected_file = path;
    file_button->setText(file_ops::last_component(path));
    file_button->setToolTip(path);
}

void EditTask::save()
{
    if (title_input->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("خطا"), QStringLiteral("عنوان کار را وارد کنید"));
        return;
    }

    TaskRecord task;
    task.title = title_input->text();
    task.task_type = type_input->currentText();
    task.sender = sender_input->text();
    task.create_date = create_date_input->text();
    task.deadline = deadline_input->text();
    task.next_follow_date = follow_input->text();
    task.description = desc_input->toPlainText();
    task.file_path = selected_file;
    const StoreResult result = update_task(task_id, task);
    if (!desktop::report_task_write(this, result))
        return;

    QMessageBox::information(this, QStringLiteral("موفق"), QStringLiteral("تغییرات ذخیره شد"));
    if (parent_detail)
        parent_detail->load_task();
    close();
}
