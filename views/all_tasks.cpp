#include "views/all_tasks.h"

#include "app/database.h"
#include "forms/messages.h"
#include "platform/jalali_date.h"
#include "views/task_detail.h"
#include "views/task_rows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <vector>

namespace {

// A browser row is five lines.
constexpr qsizetype ROW_LINE_BREAKS = 4;

QPushButton* action_button(const QString& text, const QString& accessible_name)
{
    auto* button = new QPushButton(text);
    button->setAccessibleName(accessible_name);
    return button;
}

} // namespace

AllTasks::AllTasks()
{
    setWindowTitle(QStringLiteral("همه کارها"));
    resize(850, 650);
    setLayoutDirection(Qt::RightToLeft);

    heading = new QLabel(QStringLiteral("\U0001F4C1 همه کارها"));
    heading->setAccessibleName(QStringLiteral("همه کارها"));

    search_input = new QLineEdit;
    search_input->setPlaceholderText(QStringLiteral("\U0001F50D جستجو در عنوان، شخص یا توضیحات"));
    search_input->setAccessibleName(QStringLiteral("جستجو در عنوان، شخص یا توضیحات"));
    connect(search_input, &QLineEdit::textChanged, this, &AllTasks::load_tasks);

    status_filter = new QComboBox;
    status_filter->addItems({FILTER_ALL, STATUS_OPEN, STATUS_AWAITING, STATUS_DONE});
    status_filter->setAccessibleName(QStringLiteral("فیلتر وضعیت"));
    status_filter->setAccessibleDescription(QStringLiteral("فیلتر وضعیت"));
    // Connected only now, so that filling the box does not reload.
    connect(status_filter, &QComboBox::currentTextChanged, this, &AllTasks::load_tasks);

    auto* search_row = new QHBoxLayout;
    search_row->addWidget(search_input);
    search_row->addWidget(status_filter);

    task_list = new QListWidget;
    task_list->setAccessibleName(QStringLiteral("فهرست کارها"));
    // Sizes rows by their line count: laying out the text of every one of thousands of rows on each
    // keystroke would make typing in the search field stall.
    task_list->setItemDelegate(new TaskRowDelegate(task_list));
    // Rows of five lines in the same colour would otherwise run into one another.
    task_list->setSpacing(2);
    connect(task_list, &QListWidget::itemDoubleClicked, this, &AllTasks::open_detail);

    refresh_button = action_button(QStringLiteral("\U0001F504 بروزرسانی"), QStringLiteral("بروزرسانی فهرست"));
    done_button = action_button(QStringLiteral("\u2714 انجام شد"), QStringLiteral("علامت انجام شد برای کار انتخاب‌شده"));
    delete_button = action_button(QStringLiteral("\U0001F5D1 حذف کار"), QStringLiteral("حذف کار انتخاب‌شده"));
    connect(refresh_button, &QPushButton::clicked, this, &AllTasks::load_tasks);
    connect(done_button, &QPushButton::clicked, this, &AllTasks::mark_done);
    connect(delete_button, &QPushButton::clicked, this, &AllTasks::delete_task);

    auto* button_row = new QHBoxLayout;
    button_row->addWidget(refresh_button);
    button_row->addWidget(done_button);
    button_row->addWidget(delete_button);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(search_row);
    layout->addWidget(task_list);
    layout->addLayout(button_row);

    loaded_ = load_rows();
}

AllTasks::~AllTasks() = default;

void AllTasks::load_tasks()
{
    load_rows();
}

bool AllTasks::load_rows()
{
    // Updates stay off while the rows are replaced, so that nothing repaints half a list.
    task_list->setUpdatesEnabled(false);
    task_list->clear();
    std::vector<TaskRow> rows;
    // The search text goes in exactly as typed: spaces alone are a search too.
    const StoreResult result = search_tasks(search_input->text(), status_filter->currentText(), &rows);
    if (result.failed()) {
        task_list->setUpdatesEnabled(true);
        messages::show_storage_error(this, result.error);
        return false;
    }
    const QString today = JalaliDate::today().to_text();
    bool five_lines_each = true;
    for (const TaskRow& row : rows) {
        const RowKind kind = row_kind(row, today);
        const QString text = browser_row_text(row, kind);
        if (five_lines_each && text.count(QLatin1Char('\n')) != ROW_LINE_BREAKS)
            five_lines_each = false;
        task_list->addItem(make_task_item(row, text, kind));
    }
    // Rows of five lines all have the same height, and the list then measures one row instead of every
    // one. A stored value holding a line break of its own makes its row taller: then each is measured.
    task_list->setUniformItemSizes(five_lines_each);
    task_list->setUpdatesEnabled(true);
    return true;
}

std::optional<qint64> AllTasks::current_task_id()
{
    const QListWidgetItem* item = task_list->currentItem();
    const QVariant id = item ? item->data(Qt::UserRole) : QVariant();
    if (!id.isValid()) {
        messages::warn(this, QStringLiteral("خطا"), QStringLiteral("ابتدا یک کار را انتخاب کنید"));
        return std::nullopt;
    }
    return id.toLongLong();
}

void AllTasks::open_detail(QListWidgetItem* item)
{
    const QVariant id = item ? item->data(Qt::UserRole) : QVariant();
    if (!id.isValid())
        return;
    detail_window.replace(std::make_unique<TaskDetail>(id.toLongLong(), this))->show();
}

void AllTasks::mark_done()
{
    const std::optional<qint64> id = current_task_id();
    if (!id)
        return;
    const StoreResult result = mark_task_done(*id, JalaliDate::today().to_text());
    if (result.failed()) {
        messages::show_storage_error(this, result.error);
        return;
    }
    // A task deleted elsewhere is said so, and the reload takes its stale row away.
    if (result.missing())
        messages::show_missing_task(this);
    load_tasks();
}

void AllTasks::delete_task()
{
    const std::optional<qint64> id = current_task_id();
    if (!id)
        return;
    if (!messages::confirm(this, QStringLiteral("تأیید حذف"), QStringLiteral("آیا مطمئن هستید این کار حذف شود؟")))
        return;
    const StoreResult result = ::delete_task(*id);
    if (result.failed()) {
        messages::show_storage_error(this, result.error);
        return;
    }
    messages::inform(this, QStringLiteral("حذف شد"), QStringLiteral("کار با موفقیت حذف شد"));
    load_tasks();
}
