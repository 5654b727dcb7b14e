#include "views/windows/task_detail.h"

#include "app/store/changes.h"
#include "app/store/detail_reads.h"
#include "app/store/repeats.h"
#include "forms/dialogs/background_write.h"
#include "forms/dialogs/messages.h"
#include "forms/fields/form_support.h"
#include "forms/task/edit_task.h"
#include "forms/task/followup_form.h"
#include "platform/calendar/jalali_date.h"
#include "platform/desktop/desktop.h"
#include "platform/files/file_ops.h"
#include "views/paper/task_print.h"
#include "views/text/long_text_view.h"
#include "views/text/text_reader.h"
#include "views/windows/list_window.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSizePolicy>
#include <QStringBuilder>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace
{

const QString NO_ATTACHMENT_TEXT = QStringLiteral("\U0001F4CE فایل ضمیمه: ندارد");
const QString ATTACHMENT_PREFIX = QStringLiteral("\U0001F4CE فایل ضمیمه: ");
const QString EMPTY_VALUE = QStringLiteral("-");
const QString NO_HISTORY_TEXT = QStringLiteral("هنوز پیگیری ثبت نشده است.");
const QString VALUE_STYLE
    = QStringLiteral("background:#ffffff;\nborder:1px solid #d5dce5;\nborder-radius:8px;\npadding:8px;");

// The grid's rows, top to bottom.
const QStringList FIELD_NAMES = { QStringLiteral("نوع کار"), QStringLiteral("فرستنده"), QStringLiteral("تاریخ ایجاد"),
    QStringLiteral("مهلت نهایی"), QStringLiteral("پیگیری بعدی"), QStringLiteral("وضعیت") };

QString shown_value(const QString& value)
{
    return value.isEmpty() ? EMPTY_VALUE : value;
}

// After the first page, follow-ups are read a page at a time as the history view takes them in, each
// part of its text holding a few of them.
constexpr int FOLLOWUPS_PER_PAGE = 500;
constexpr size_t FOLLOWUPS_PER_PART = 50;

void append_followup(QString* text, qint64 number, const FollowUpRecord& followup)
{
    *text += QStringLiteral("\nپیگیری شماره ") % QString::number(number) % QStringLiteral("\n\n")
        % QStringLiteral("تاریخ: ") % followup.follow_date % QStringLiteral("\n\n") % QStringLiteral("شخص: ")
        % followup.person % QStringLiteral("\n\n") % QStringLiteral("نتیجه:\n") % followup.result
        % QStringLiteral("\n\n") % QStringLiteral("پیگیری بعدی: ") % followup.next_follow_date % QStringLiteral("\n\n")
        % QStringLiteral("----------------\n\n");
}

// The history text in parts, read and written out as the view needs them, so that a hundred thousand
// follow-ups are neither read nor written out before the window can show the first of them.
LongTextView::Source history_source(qint64 task_id, FollowUpPage first_page)
{
    struct History {
        qint64 task_id = 0;
        FollowUpPage page;
        size_t next = 0;
        qint64 number = 0;
    };
    auto history = std::make_shared<History>(History { task_id, std::move(first_page), 0, 0 });
    return [history](QString* text, bool now) {
        FollowUpPage& page = history->page;
        if (history->next == page.followups.size()) {
            if (!page.more)
                return false;
            // The view comes back on a later turn rather than have the window wait for another instance;
            // a copy of the whole waits the usual five seconds.
            Result<FollowUpPage> next = load_followup_page(history->task_id, page.last_id, FOLLOWUPS_PER_PAGE,
                now ? DbSession::LockWait::Wait : DbSession::LockWait::NoWait);
            if (next.busy())
                return true;
            if (!next.ok()) {
                *text += QStringLiteral("\n(بقیهٔ پیگیری\u200Cها خوانده نشد: ") % next.error() % QStringLiteral(")\n");
                return false;
            }
            page = std::move(*next);
            history->next = 0;
        }
        const size_t end = std::min(page.followups.size(), history->next + FOLLOWUPS_PER_PART);
        for (; history->next < end; ++history->next)
            append_followup(text, ++history->number, page.followups[history->next]);
        return history->next < page.followups.size() || page.more;
    };
}

// The description's start, read with the task, then the rest once its own read has ended. A copy of the
// whole text asked for before that waits for the read.
LongTextView::Source description_source(const QString& start, const std::shared_ptr<TextReader::Outcome>& outcome)
{
    return [start, outcome, started = false](QString* text, bool now) mutable {
        if (!started) {
            started = true;
            *text += start;
            return true;
        }
        if (!now) {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            if (!outcome->done)
                return true;
        }
        outcome->wait();
        if (!outcome->result.ok()) {
            if (!outcome->result.cancelled())
                *text += QStringLiteral("\n(بقیهٔ متن خوانده نشد: ") % outcome->result.error() % QStringLiteral(")\n");
            return false;
        }
        // What was given so far is the start of the whole text: the text becomes the whole, shared
        // rather than copied. A description changed in between is shown anew by the window.
        if (outcome->result->startsWith(*text))
            *text = *outcome->result;
        return false;
    };
}

// Only an absolute path names a file: a relative one would depend on where the program was started.
bool attachment_present(const QString& path)
{
    return !path.isEmpty() && QDir::isAbsolutePath(path) && file_ops::exists(path);
}

// The stored value a label shows the start of.
constexpr const char* WHOLE_VALUE = "whole_value";

// A label shows the start of a long value; its menu copies the whole of it.
void add_copy_action(QLabel* label)
{
    auto* copy = new QAction(QStringLiteral("\U0001F4CB رونوشت متن کامل"), label);
    QObject::connect(copy, &QAction::triggered, label,
        [label] { QGuiApplication::clipboard()->setText(label->property(WHOLE_VALUE).toString()); });
    label->addAction(copy);
    label->setContextMenuPolicy(Qt::ActionsContextMenu);
}

QLabel* heading(const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

} // namespace

const QString TaskDetail::GONE_TEXT = QStringLiteral("این کار دیگر وجود ندارد: پس از باز شدن این پنجره واگرد یا "
                                                     "حذف شده است. آنچه می\u200Cبینید برای خواندن است.");

TaskDetail::TaskDetail(qint64 id)
    : task_id(id)
{
    setWindowTitle(QStringLiteral("جزئیات کار"));
    resize(500, 500);
    setMinimumSize(450, 400);
    setLayoutDirection(Qt::RightToLeft);

    auto* window_layout = new QVBoxLayout(this);

    // Shown when the task goes while the window is open: an undo or a deletion elsewhere took it.
    gone_label = new QLabel(GONE_TEXT);
    gone_label->setTextFormat(Qt::PlainText);
    gone_label->setWordWrap(true);
    gone_label->setStyleSheet(QStringLiteral("font-weight:bold;\ncolor:#b00020;"));
    gone_label->hide();
    window_layout->addWidget(gone_label);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from field to field inside; the area scrolls to the focused one by itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);

    title_label = new QLabel;
    title_label->setStyleSheet(QStringLiteral("font-size:16px;\nfont-weight:bold;"));
    // Titles, values and file names are the user's text: a "<b>" in them is shown, never obeyed.
    title_label->setTextFormat(Qt::PlainText);
    title_label->setWordWrap(true);
    // A screen reader speaks a label's text as its name: the title and the values are heard as they
    // are shown, with their captions as descriptions.
    title_label->setAccessibleDescription(QStringLiteral("عنوان کار"));
    add_copy_action(title_label);
    column->addWidget(title_label);

    // Only a repeating task has the line; its text is all a screen reader needs to hear.
    repeat_label = new QLabel;
    repeat_label->setTextFormat(Qt::PlainText);
    repeat_label->hide();
    column->addWidget(repeat_label);

    info_layout = new QGridLayout;
    for (int row = 0; row < FIELD_NAMES.size(); ++row) {
        const QString& name = FIELD_NAMES[row];
        auto* name_label = new QLabel(name + QStringLiteral(":"));
        name_label->setStyleSheet(QStringLiteral("font-weight:bold;"));
        auto* value_label = new QLabel(EMPTY_VALUE);
        value_label->setStyleSheet(VALUE_STYLE);
        value_label->setTextFormat(Qt::PlainText);
        value_label->setWordWrap(true);
        // Dates and other left-to-right values stand on the right like the Persian ones.
        value_label->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
        // A long sender must wrap inside the window instead of widening it past its minimum size.
        value_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        value_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value_label->setAccessibleDescription(name);
        name_label->setBuddy(value_label);
        info_layout->addWidget(name_label, row, 0);
        info_layout->addWidget(value_label, row, 1);
        add_copy_action(value_label);
        info_fields.insert(name, value_label);
    }
    info_layout->setColumnStretch(1, 1);
    column->addLayout(info_layout);

    description = new LongTextView;
    description->setFixedHeight(70);
    description->setTabChangesFocus(true);
    description->setAccessibleName(QStringLiteral("توضیحات"));
    column->addWidget(heading(QStringLiteral("توضیحات:"), description));
    column->addWidget(description);

    // One line, elided in the middle: a long name keeps its extension in view.
    file_label = new form_support::ElidedLabel(NO_ATTACHMENT_TEXT);
    column->addWidget(file_label);

    open_file_button = new QPushButton(QStringLiteral("\U0001F4C2 باز کردن فایل ضمیمه"));
    open_file_button->setAccessibleName(QStringLiteral("باز کردن فایل ضمیمه"));
    open_file_button->setEnabled(false);
    column->addWidget(open_file_button);

    history = new LongTextView;
    history->setFixedHeight(120);
    history->setTabChangesFocus(true);
    history->setAccessibleName(QStringLiteral("تاریخچه پیگیری\u200Cها"));
    column->addWidget(heading(QStringLiteral("تاریخچه پیگیری\u200Cها:"), history));
    column->addWidget(history);
    // On a tall window the fields stay together at the top instead of spreading apart.
    column->setAlignment(Qt::AlignTop);

    scroll->setWidget(content);
    window_layout->addWidget(scroll);

    follow_button = new QPushButton(QStringLiteral("\u2795 ثبت پیگیری جدید"));
    follow_button->setFixedHeight(35);
    follow_button->setAccessibleName(QStringLiteral("ثبت پیگیری جدید"));
    done_button = new QPushButton(QStringLiteral("\u2714 انجام شد"));
    done_button->setFixedHeight(35);
    done_button->setAccessibleName(QStringLiteral("انجام شد"));
    edit_button = new QPushButton(QStringLiteral("\u270F\uFE0F ویرایش کار"));
    edit_button->setAccessibleName(QStringLiteral("ویرایش کار"));
    window_layout->addWidget(follow_button);
    window_layout->addWidget(done_button);
    window_layout->addWidget(edit_button);
    print_button = named_button(QStringLiteral("🖨 چاپ"), QStringLiteral("چاپ یا PDF این کار"));
    window_layout->addWidget(print_button);
    write = new BackgroundWrite(this);
    window_layout->addWidget(write->waiting_label);
    // One write at a time, and none to a task that is gone.
    connect(write, &BackgroundWrite::busy_changed, this, [this](bool busy) {
        for (QPushButton* button : { follow_button, done_button, edit_button })
            button->setEnabled(!busy && !gone());
    });

    form_support::chain_tab_order(
        { description, open_file_button, history, follow_button, done_button, edit_button, print_button });

    connect(open_file_button, &QPushButton::clicked, this, &TaskDetail::open_attachment);
    connect(follow_button, &QPushButton::clicked, this, &TaskDetail::open_followup);
    connect(done_button, &QPushButton::clicked, this, &TaskDetail::mark_done);
    connect(edit_button, &QPushButton::clicked, this, &TaskDetail::open_edit);
    connect(print_button, &QPushButton::clicked, this, [this]() { task_print::show_preview(this, task_id); });
    connect(StoreChanges::instance(), &StoreChanges::changed, this, [this](const StoreChange& change) {
        if (gone() || !change.touches(task_id))
            return;
        if (change.removed_ids.contains(task_id))
            show_gone();
        else
            load_task();
    });

    load_task();
}

bool TaskDetail::gone() const
{
    return !gone_label->isHidden();
}

void TaskDetail::show_gone()
{
    // What the window shows stays to be read and copied; nothing that would write to the task is offered.
    gone_label->show();
    for (QPushButton* button : { follow_button, done_button, edit_button })
        button->setEnabled(false);
}

// Out of line: the forms the slots own are complete types only here.
TaskDetail::~TaskDetail() = default;

void TaskDetail::load_task()
{
    Result<TaskHead> head = load_task_head(task_id, FIRST_DESCRIPTION_BYTES);
    Result<void> result = head;
    FollowUpPage first_page;
    if (head.ok()) {
        Result<FollowUpPage> page = load_followup_page(task_id, 0, TaskDetail::FIRST_FOLLOWUPS);
        if (page.ok())
            first_page = std::move(*page);
        result = page;
    }
    if (result.failed()) {
        messages::show_storage_error(this, result.error());
        return;
    }
    // What the window shows of a task deleted elsewhere stays to be read, and it says the task is gone.
    if (result.missing()) {
        show_gone();
        return;
    }
    const TaskRecord& task = head->task;

    // Labels lay out all they hold whenever they are sized: the title and the values show their start,
    // and the whole value is copied from the label's menu.
    title_label->setText(QStringLiteral("\U0001F4CC ") + label_text(task.title));
    title_label->setProperty(WHOLE_VALUE, task.title);
    repeat_label->setText(QStringLiteral("\U0001F501 تکرار: ") + repeat_choice(task.repeat));
    repeat_label->setVisible(task.repeat != JalaliDate::Repeat::None);
    const QStringList values
        = { task.task_type, task.sender, task.create_date, task.deadline, task.next_follow_date, task.status };
    for (int i = 0; i < FIELD_NAMES.size(); ++i) {
        QLabel* label = info_fields.value(FIELD_NAMES[i]);
        label->setText(shown_value(label_text(values[i])));
        label->setProperty(WHOLE_VALUE, values[i]);
    }
    if (head->description_whole) {
        description_reader.reset();
        description->set_text(task.description);
    } else {
        description_reader = std::make_unique<TextReader>(
            [id = task_id](const std::atomic<bool>* cancelled) { return load_task_description(id, cancelled); });
        const std::shared_ptr<TextReader::Outcome> outcome = description_reader->outcome();
        connect(description_reader.get(), &TextReader::finished, this, [this, outcome, start = task.description] {
            if (outcome->result.ok() && !outcome->result->startsWith(start))
                description->set_text(*outcome->result);
            else
                description->resume();
        });
        description->set_source(description_source(task.description, outcome));
    }

    file_path = task.file_path;
    const QString path = file_path.value_or(QString());
    if (attachment_present(path)) {
        const QString name = file_ops::last_component(path);
        file_label->setText(ATTACHMENT_PREFIX + form_support::shown_file_name(name));
        file_label->setToolTip(form_support::plain_tooltip(path));
        file_label->setAccessibleDescription(form_support::shown_file_name(path));
        open_file_button->setEnabled(true);
    } else {
        file_label->setText(NO_ATTACHMENT_TEXT);
        file_label->setToolTip(QString());
        file_label->setAccessibleDescription(QString());
    }

    if (first_page.followups.empty())
        history->set_text(NO_HISTORY_TEXT);
    else
        history->set_source(history_source(task_id, std::move(first_page)));
}

void TaskDetail::open_followup()
{
    followup_window.replace(std::make_unique<FollowUpForm>(task_id))->show();
}

void TaskDetail::mark_done()
{
    if (!messages::confirm(this, QStringLiteral("تأیید"), QStringLiteral("آیا این کار انجام شده است؟")))
        return;

    write->start([id = task_id, today = JalaliDate::today().to_text()] { return mark_task_done(id, today); },
        [this](const Result<DoneMark>& result) {
            if (!messages::report_task_write(this, result))
                return;
            messages::inform(this, QStringLiteral("انجام شد"), QStringLiteral("کار با موفقیت بسته شد"));
            Q_EMIT marked_done(*result);
            close();
        });
}

void TaskDetail::open_edit()
{
    EditTask* form = edit_window.replace(std::make_unique<EditTask>(task_id));
    // A form that could not read its task is not shown: blank fields must never be saved over it.
    if (form->loaded())
        form->show();
    else
        edit_window.release();
}

void TaskDetail::open_attachment()
{
    const QString path = file_path.value_or(QString());
    if (!attachment_present(path)) {
        messages::warn(this, QStringLiteral("خطا"), QStringLiteral("فایل پیدا نشد"));
        return;
    }
    // Opening is what the button is for; a file that would run as a program is opened only when
    // the user, told its name, says so.
    if (desktop::runs_as_program(path)
        && !messages::confirm(this, QStringLiteral("اجرای برنامه"),
            QStringLiteral("فایل «") + form_support::shown_file_name(file_ops::last_component(path))
                + QStringLiteral("» یک برنامه است و باز کردن آن، آن را اجرا می\u200Cکند.\n"
                                 "آیا می\u200Cخواهید آن را باز کنید؟")))
        return;
    desktop::open_with_associated_application(path);
}
