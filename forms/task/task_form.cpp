/*
 * Builds the window that enters a new task and stores it. The constructor lays the captioned
 * fields into a scrolling area and keeps the file and save buttons below it. select_file only
 * records the picked path in selected_file and shows it. save checks the title, has
 * task_from_fields copy the fields and that path into one record, and hands the record to the
 * background write. The result callback then either reports the error and leaves the form open, or
 * announces the stored task and closes it.
 */
#include "forms/task/task_form.h"

#include "app/store/repeats.h"
#include "app/store/tasks.h"
#include "forms/dialogs/background_write.h"
#include "forms/dialogs/messages.h"
#include "forms/fields/form_support.h"
#include "forms/fields/jalali_calendar.h"
#include "forms/task/task_fields.h"
#include "platform/calendar/jalali_date.h"
#include "platform/files/file_ops.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace
{

// select_file swaps this caption for CHANGE_FILE_TEXT once a file is picked, and no code here
// swaps it back.
const QString CHOOSE_FILE_TEXT = QStringLiteral("\U0001F4CE انتخاب فایل");
const QString CHANGE_FILE_TEXT = QStringLiteral("\U0001F4CE تغییر فایل");
const QString SAVE_TEXT = QStringLiteral("\U0001F4BE ذخیره کار");

// The label is created without a parent; adding it to a layout is what gives it an owner, so each
// caption made here must also be added to one.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
}

} // namespace

// Fields are added to the layout in the order they appear, while the Tab order is set separately
// near the end. A new field therefore needs an entry in both places, and in task_from_fields if it
// is to be stored.
TaskForm::TaskForm()
{
    setWindowTitle(QStringLiteral("ثبت کار جدید"));
    resize(560, 650);
    setMinimumSize(500, 500);
    setLayoutDirection(Qt::RightToLeft);

    auto* window_layout = new QVBoxLayout(this);
    // The outer margins are zero so that the scroll area reaches the window's edges; the content
    // and the button row bring their own.
    window_layout->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea;
    // The content follows the width of the viewport, which matters because the horizontal bar is
    // off. At the initial width of 560, the two side margins of 22 leave 516 for the fields, less
    // the vertical bar when it shows.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No tab stop of its own: Tab goes from field to field, and the area scrolls to the focused one.
    scroll->setFocusPolicy(Qt::NoFocus);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(10);

    auto* heading = new QLabel(QStringLiteral("ثبت کار جدید"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(
        QStringLiteral("font-size: 22px;\nfont-weight: bold;\ncolor: #102A43;\nmargin-bottom: 8px;"));
    layout->addWidget(heading);

    title_label = caption(QStringLiteral("عنوان کار"));
    title_input = form_support::captioned(title_label, form_support::single_line_field());
    title_input->setPlaceholderText(QStringLiteral("مثلاً: پیگیری پاسخ نامه اداره ..."));
    title_input->setFixedHeight(40);
    layout->addWidget(title_label);
    layout->addWidget(title_input);

    type_label = caption(QStringLiteral("نوع کار"));
    type_input = form_support::captioned(type_label, new QComboBox);
    // The chosen item is stored by its text, not its index, so the wording of TASK_TYPES ends up
    // in the stored record.
    type_input->addItems(TASK_TYPES);
    type_input->setFixedHeight(40);
    layout->addWidget(type_label);
    layout->addWidget(type_input);

    sender_label = caption(QStringLiteral("فرستنده / شخص مرتبط"));
    sender_input = form_support::captioned(sender_label, form_support::single_line_field());
    sender_input->setPlaceholderText(QStringLiteral("نام شخص، اداره، شرکت و ..."));
    sender_input->setFixedHeight(40);
    layout->addWidget(sender_label);
    layout->addWidget(sender_input);

    create_date_label = caption(QStringLiteral("تاریخ ایجاد"));
    create_date_input
        = form_support::date_field(JalaliDate::today().to_text(), DateInputStyle::new_task(), create_date_label);
    layout->addWidget(create_date_label);
    layout->addWidget(create_date_input);

    // Taken like the other dates, though a task keeps no letter date.
    letter_date_label = caption(QStringLiteral("تاریخ نامه"));
    letter_date_input = form_support::date_field(QString(), DateInputStyle::new_task(), letter_date_label);
    layout->addWidget(letter_date_label);
    layout->addWidget(letter_date_input);

    deadline_label = caption(QStringLiteral("مهلت نهایی"));
    // This date and the next follow-up date start empty and may stay so: save insists only on a
    // title, and an empty field goes into the record as empty text.
    deadline_input = form_support::date_field(QString(), DateInputStyle::new_task(), deadline_label);
    layout->addWidget(deadline_label);
    layout->addWidget(deadline_input);

    follow_label = caption(QStringLiteral("تاریخ پیگیری بعدی"));
    follow_input = form_support::date_field(QString(), DateInputStyle::new_task(), follow_label);
    layout->addWidget(follow_label);
    layout->addWidget(follow_input);

    repeat_label = caption(QStringLiteral("تکرار:"));
    repeat_input = form_support::captioned(repeat_label, new QComboBox);
    // task_from_fields casts the chosen index straight to JalaliDate::Repeat, so the order of
    // REPEAT_CHOICES must match the values of that enum.
    repeat_input->addItems(REPEAT_CHOICES);
    repeat_input->setFixedHeight(40);
    layout->addWidget(repeat_label);
    layout->addWidget(repeat_input);

    desc_label = caption(QStringLiteral("توضیحات"));
    // Pasted formatting, images and links to files are dropped: the description is plain text.
    desc_input = form_support::captioned(desc_label, new form_support::PlainTextEdit);
    desc_input->setPlaceholderText(QStringLiteral("هر توضیحی که لازم است ..."));
    desc_input->setFixedHeight(120);
    // Tab leaves the description instead of typing a tab, so the keyboard can reach the buttons.
    desc_input->setTabChangesFocus(true);
    layout->addWidget(desc_label);
    layout->addWidget(desc_input);

    // A long file name is elided, never widening the form; the full path is in the tooltip.
    file_name_label = new form_support::ElidedLabel(QStringLiteral("فایلی انتخاب نشده است"));
    file_name_label->setStyleSheet(QStringLiteral("color: #5A6B7B;\nfont-size: 12px;"));
    layout->addWidget(file_name_label);

    // Takes up the spare height in a tall window, so the fields stay together at the top instead
    // of spreading out.
    layout->addStretch();
    // The scroll area becomes the owner of the content, and through it of the fields laid out
    // inside.
    scroll->setWidget(content);
    window_layout->addWidget(scroll);

    // This row belongs to the window's layout and not to the scrolled content, so both buttons
    // stay in view wherever the fields are scrolled.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(15);
    buttons->setContentsMargins(15, 10, 15, 15);
    file_button = new QPushButton(CHOOSE_FILE_TEXT);
    file_button->setObjectName(QStringLiteral("secondaryButton"));
    file_button->setFixedHeight(42);
    // The accessible name is the caption without its symbol. It is set apart from the text, so
    // whoever changes one must change the other, as select_file does.
    file_button->setAccessibleName(QStringLiteral("انتخاب فایل"));
    save_button = new QPushButton(SAVE_TEXT);
    save_button->setObjectName(QStringLiteral("primaryButton"));
    save_button->setFixedHeight(42);
    save_button->setAccessibleName(QStringLiteral("ذخیره کار"));
    buttons->addWidget(file_button);
    buttons->addWidget(save_button);
    write = new BackgroundWrite(this);
    window_layout->addWidget(write->waiting_label);
    window_layout->addLayout(buttons);

    // Tab follows the form from top to bottom and, in each date row, from right to left.
    form_support::chain_tab_order({ title_input, type_input, sender_input, create_date_input->calendar_button,
        create_date_input->input, letter_date_input->calendar_button, letter_date_input->input,
        deadline_input->calendar_button, deadline_input->input, follow_input->calendar_button, follow_input->input,
        repeat_input, desc_input, file_button, save_button });
    // The window is not shown yet; Qt remembers the choice and puts the cursor in the title when
    // the window becomes active.
    title_input->setFocus();

    // The area scrolls only for Tab presses made inside it; Tab from the button row back to the
    // title, Shift+Tab into the description and the like must bring the field into view too.
    connect(qApp, &QApplication::focusChanged, this, [scroll](QWidget*, QWidget* now) {
        // The signal covers the whole application: now is null when no widget gains focus, and
        // widgets of other windows or of the button row are not inside the content, so none of
        // these scroll the area.
        if (now && scroll->widget()->isAncestorOf(now))
            scroll->ensureWidgetVisible(now);
    });

    connect(file_button, &QPushButton::clicked, this, &TaskForm::select_file);
    connect(save_button, &QPushButton::clicked, this, &TaskForm::save);
}

// Trimming serves only the check: a title of three spaces is refused, while " a " passes and
// enters the record with its spaces.
void TaskForm::save()
{
    if (title_input->text().trimmed().isEmpty()) {
        messages::warn(this, QStringLiteral("خطا"), QStringLiteral("لطفاً عنوان کار را وارد کنید"));
        return;
    }

    // The record is copied from the fields before start is called, so the write touches no widget
    // and later typing cannot alter what is being stored.
    write->start([task = task_from_fields(*this)] { return save_task(task); },
        [this](const Result<void>& result) {
            // A failed save keeps the form open with all that was typed, to be saved again.
            if (!result.ok()) {
                messages::show_storage_error(this, result.error());
                return;
            }
            messages::inform(this, QStringLiteral("موفق"), QStringLiteral("کار با موفقیت ذخیره شد"));
            // Emitted before close, so directly connected listeners run while the form is still
            // open.
            Q_EMIT task_saved();
            close();
        });
}

void TaskForm::select_file()
{
    const std::optional<QString> path = form_support::choose_attachment(this);
    // A cancelled choice leaves an earlier pick and its captions as they were.
    if (!path)
        return;
    // Only the path is kept here; it reaches the store when save builds the record.
    selected_file = path;
    file_button->setText(CHANGE_FILE_TEXT);
    file_button->setAccessibleName(QStringLiteral("تغییر فایل"));
    file_name_label->setText(form_support::shown_file_name(file_ops::last_component(*path)));
    file_name_label->setToolTip(form_support::plain_tooltip(*path));
    file_name_label->setAccessibleDescription(form_support::shown_file_name(*path));
}
