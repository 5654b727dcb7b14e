#include "forms/task/edit_task.h"

#include "app/store/repeats.h"
#include "app/store/tasks.h"
#include "forms/dialogs/background_write.h"
#include "forms/dialogs/messages.h"
#include "forms/fields/form_support.h"
#include "forms/fields/jalali_calendar.h"
#include "forms/task/task_fields.h"
#include "platform/calendar/jalali_date.h"
#include "platform/files/file_ops.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
    form_support::captioned(label, widget);
    layout->addWidget(widget);
    return widget;
}

DateInput* date_field(const QString& default_date, QLabel* label, QVBoxLayout* layout)
{
    auto* date = form_support::date_field(default_date, DateInputStyle::edit_task(), label);
    // The style sheet takes the button's padding away; without a floor its "📅" is cut in half.
    date->calendar_button->setMinimumWidth(36);
    layout->addWidget(date);
    return date;
}

} // namespace

EditTask::EditTask(qint64 id)
    : task_id(id)
{
    setWindowTitle(QStringLiteral("ویرایش کار"));
    resize(500, 650);
    setLayoutDirection(Qt::RightToLeft);

    auto* layout = new QVBoxLayout(this);

    title_input = field(form_support::single_line_field(), caption(QStringLiteral("عنوان کار"), layout), layout);

    type_input = field(new QComboBox, caption(QStringLiteral("نوع کار"), layout), layout);
    type_input->addItems(TASK_TYPES);

    sender_input
        = field(form_support::single_line_field(), caption(QStringLiteral("فرستنده / شخص مرتبط"), layout), layout);

    create_date_input
        = date_field(JalaliDate::today().to_text(), caption(QStringLiteral("تاریخ ایجاد"), layout), layout);
    deadline_input = date_field(QString(), caption(QStringLiteral("مهلت نهایی"), layout), layout);
    follow_input = date_field(QString(), caption(QStringLiteral("تاریخ پیگیری بعدی"), layout), layout);
    repeat_input = field(new QComboBox, caption(QStringLiteral("تکرار:"), layout), layout);
    repeat_input->addItems(REPEAT_CHOICES);

    desc_input = field(new form_support::PlainTextEdit, caption(QStringLiteral("توضیحات"), layout), layout);
    desc_input->setMaximumHeight(120);
    desc_input->setTabChangesFocus(true);

    // A long file name is elided on the button instead of widening the form; the tooltip holds the path.
    file_button = new form_support::ElidedButton(CHOOSE_FILE_TEXT);
    file_button->setAccessibleName(QStringLiteral("انتخاب فایل جدید"));
    layout->addWidget(file_button);

    save_button = new QPushButton(QStringLiteral("\U0001F4BE ذخیره تغییرات"));
    save_button->setAccessibleName(QStringLiteral("ذخیره تغییرات"));
    write = new BackgroundWrite(this);
    layout->addWidget(write->waiting_label);
    layout->addWidget(save_button);

    // Top to bottom; in each date row from the line edit on the right to its button on the left.
    form_support::chain_tab_order({ title_input, type_input, sender_input, create_date_input->input,
        create_date_input->calendar_button, deadline_input->input, deadline_input->calendar_button, follow_input->input,
        follow_input->calendar_button, repeat_input, desc_input, file_button, save_button });

    // Picking the item already shown is a choice too: a type outside the list shows as the first
    // item, and picking that item on purpose must store it.
    connect(type_input, &QComboBox::activated, this, [this] { type_chosen_ = true; });
    connect(file_button, &QPushButton::clicked, this, &EditTask::select_file);
    connect(save_button, &QPushButton::clicked, this, &EditTask::save);

    load_task();
}

void EditTask::load_task()
{
    const Result<TaskRecord> result = ::load_task(task_id);
    if (result.failed()) {
        messages::show_storage_error(this, result.error());
        return;
    }
    // A task deleted elsewhere keeps the form as built; saving it is what reports the loss, and
    // nothing is written then.
    loaded_ = true;
    if (result.missing()) {
        remember_shown();
        return;
    }
    const TaskRecord& task = *result;

    // NULL columns of older databases arrive as empty text and show as empty fields.
    title_input->setText(task.title);
    const int type_index = type_input->findText(task.task_type);
    if (type_index >= 0)
        type_input->setCurrentIndex(type_index);
    sender_input->setText(task.sender);
    form_support::show_stored_date(create_date_input, task.create_date);
    form_support::show_stored_date(deadline_input, task.deadline);
    form_support::show_stored_date(follow_input, task.next_follow_date);
    repeat_input->setCurrentIndex(int(task.repeat));
    desc_input->show_stored_text(task.description);

    selected_file = task.file_path;
    show_file(selected_file.value_or(QString()));
    remember_shown();
}

void EditTask::remember_shown()
{
    shown_ = { title_input->text(), type_input->currentIndex(), sender_input->text(), create_date_input->text(),
        deadline_input->text(), follow_input->text(), repeat_input->currentIndex(), desc_input->text_to_store(),
        selected_file };
    type_chosen_ = false;
    file_chosen_ = false;
}

unsigned EditTask::changed_columns() const
{
    unsigned columns = 0;
    // A stored NULL shows as an empty field: QString compares the two equal, so it stays NULL.
    auto differs = [&columns](const QString& now, const QString& shown, TaskColumn column) {
        if (now != shown)
            columns |= column;
    };
    differs(title_input->text(), shown_.title, COLUMN_TITLE);
    if (type_chosen_ || type_input->currentIndex() != shown_.type_index)
        columns |= COLUMN_TASK_TYPE;
    differs(sender_input->text(), shown_.sender, COLUMN_SENDER);
    differs(create_date_input->text(), shown_.create_date, COLUMN_CREATE_DATE);
    differs(deadline_input->text(), shown_.deadline, COLUMN_DEADLINE);
    differs(follow_input->text(), shown_.next_follow_date, COLUMN_NEXT_FOLLOW_DATE);
    if (repeat_input->currentIndex() != shown_.repeat_index)
        columns |= COLUMN_REPEAT;
    differs(desc_input->text_to_store(), shown_.description, COLUMN_DESCRIPTION);
    if (file_chosen_ || selected_file != shown_.file_path)
        columns |= COLUMN_FILE_PATH;
    return columns;
}

void EditTask::select_file()
{
    const std::optional<QString> path = form_support::choose_attachment(this);
    if (!path)
        return;
    selected_file = *path;
    file_chosen_ = true;
    show_file(*path);
}

void EditTask::show_file(const QString& path)
{
    if (path.isEmpty())
        return;
    file_button->set_plain_text(form_support::shown_file_name(file_ops::last_component(path)));
    file_button->setToolTip(form_support::plain_tooltip(path));
    file_button->setAccessibleDescription(form_support::shown_file_name(path));
}

void EditTask::save()
{
    // Only a form that read its task may write it back.
    if (!loaded_)
        return;
    if (title_input->text().trimmed().isEmpty()) {
        messages::warn(this, QStringLiteral("خطا"), QStringLiteral("عنوان کار را وارد کنید"));
        return;
    }

    write->start([id = task_id, task = task_from_fields(*this),
                     columns = changed_columns()] { return update_task(id, task, columns); },
        [this](const Result<void>& result) {
            if (!messages::report_task_write(this, result))
                return;
            messages::inform(this, QStringLiteral("موفق"), QStringLiteral("تغییرات ذخیره شد"));
            Q_EMIT saved();
            close();
        });
}
