#include "views/windows/all_tasks.h"

#include "app/store/changes.h"
#include "app/store/deleted_tasks.h"
#include "app/store/search.h"
#include "forms/dialogs/background_write.h"
#include "forms/dialogs/messages.h"
#include "platform/calendar/jalali_date.h"
#include "views/lists/search_index_build.h"
#include "views/lists/task_page_model.h"
#include "views/lists/task_page_view.h"
#include "views/lists/task_search.h"
#include "views/lists/undo_line.h"
#include "views/windows/csv_export_run.h"
#include "views/windows/deleted_window.h"
#include "views/windows/task_detail.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace
{

QString index_progress_text(qint64 done, qint64 total)
{
    // Digits as every counter, date and row of the program shows them.
    const int percent = total > 0 ? int(done * 100 / total) : 0;
    return QStringLiteral("در حال ساختن نمایهٔ جستجو: %1٪ (%2 از %3 کار). تا پایان آن، جستجو کندتر است.")
        .arg(percent)
        .arg(done)
        .arg(total);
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
    // A search is a word or a phrase; a pasted document is cut at the limit, in plain sight.
    search_input->setMaxLength(SEARCH_TEXT_MAX_LENGTH);
    search_input->setToolTip(QStringLiteral("جستجو تا %1 نویسه").arg(SEARCH_TEXT_MAX_LENGTH));
    search_input->setPlaceholderText(QStringLiteral("\U0001F50D جستجو در عنوان، شخص یا توضیحات"));
    search_input->setAccessibleName(QStringLiteral("جستجو در عنوان، شخص یا توضیحات"));
    search_ = new TaskSearch(this);
    connect(search_, &TaskSearch::finished, this,
        [this](const Result<void>& result, const std::vector<qint64>& ids) { show_rows(result, ids); });
    connect(search_, &TaskSearch::first_rows, this, [this](const std::vector<qint64>& ids) {
        // A list read again in place changes once, when its answer is whole.
        if (keep_place_)
            return;
        model_->set_ids(ids, JalaliDate::today().to_text());
        first_rows_listed_ = ids.size();
    });
    connect(search_input, &QLineEdit::textChanged, this, &AllTasks::search);

    status_filter = new QComboBox;
    status_filter->addItems({ FILTER_ALL, STATUS_OPEN, STATUS_AWAITING, STATUS_DONE });
    status_filter->setAccessibleName(QStringLiteral("فیلتر وضعیت"));
    status_filter->setAccessibleDescription(QStringLiteral("فیلتر وضعیت"));
    // Connected only now, so that filling the box does not reload.
    connect(status_filter, &QComboBox::currentTextChanged, this, &AllTasks::search);

    auto* search_row = new QHBoxLayout;
    search_row->addWidget(search_input);
    search_row->addWidget(status_filter);

    model_ = new TaskPageModel(this);
    connect(model_, &TaskPageModel::page_failed, this,
        [this](const QString& error) { messages::show_storage_error(this, error); });
    task_list = new TaskPageView;
    task_list->setModel(model_);
    task_list->setAccessibleName(QStringLiteral("فهرست کارها"));
    connect(task_list, &TaskPageView::doubleClicked, this, &AllTasks::open_detail);
    connect(task_list, &TaskPageView::open_requested, this, &AllTasks::open_selected);
    // What is typed in the list is a search: the search field takes it, and searches beside the window.
    connect(task_list, &TaskPageView::text_typed, this, [this](const QString& text) {
        search_input->setFocus(Qt::OtherFocusReason);
        search_input->end(false);
        search_input->insert(text);
    });

    refresh_button = named_button(QStringLiteral("\U0001F504 بروزرسانی"), QStringLiteral("بروزرسانی فهرست"));
    done_button
        = named_button(QStringLiteral("\u2714 انجام شد"), QStringLiteral("علامت انجام شد برای کار انتخاب\u200Cشده"));
    delete_button = named_button(QStringLiteral("\U0001F5D1 حذف کار"), QStringLiteral("حذف کار انتخاب\u200Cشده"));
    connect(refresh_button, &QPushButton::clicked, this, &AllTasks::load_tasks);
    connect(done_button, &QPushButton::clicked, this, &AllTasks::mark_done);
    connect(delete_button, &QPushButton::clicked, this, &AllTasks::delete_task);
    export_button = named_button(QStringLiteral("📤 خروجی CSV"), QStringLiteral("خروجی CSV از فهرست کارها"));
    // Exactly what the list shows: the search text as typed and the filter as chosen.
    connect(export_button, &QPushButton::clicked, this,
        [this]() { csv_export_run::export_list(this, search_input->text(), status_filter->currentText()); });

    deleted_button
        = named_button(QStringLiteral("\U0001F5C3 کارهای حذف\u200Cشده"), QStringLiteral("کارهای حذف\u200Cشده"));
    connect(deleted_button, &QPushButton::clicked, this, &AllTasks::open_deleted_tasks);
    // The index is a cache: built beside the window, searches reading every task until it is done.
    index_progress = new QLabel;
    index_progress->setTextFormat(Qt::PlainText);
    index_progress->setVisible(false);
    index_cancel_button = named_button(QStringLiteral("لغو"), QStringLiteral("لغو ساختن نمایهٔ جستجو"));
    index_cancel_button->setVisible(false);
    index_build_ = new SearchIndexBuild(this);
    connect(index_build_, &SearchIndexBuild::progress, this, [this](qint64 done, qint64 total) {
        index_progress->setText(index_progress_text(done, total));
        index_progress->setVisible(true);
        index_cancel_button->setVisible(true);
    });
    connect(index_build_, &SearchIndexBuild::finished, this, [this](const Result<void>& result) {
        index_cancel_button->setVisible(false);
        // The index gave way for this run (a full disk, ids it cannot index): said once on the line, where
        // it stays, and no build is asked for again while the window is open.
        if (result.disk_full() || result.refused()) {
            index_build_cancelled_ = true;
            index_progress->setText(result.error());
            index_progress->setVisible(true);
            return;
        }
        index_progress->setVisible(false);
    });
    connect(index_cancel_button, &QPushButton::clicked, this, [this]() {
        index_build_cancelled_ = true;
        index_build_->cancel();
        index_progress->setVisible(false);
        index_cancel_button->setVisible(false);
    });
    // The first search that the index could have answered and did not (no index yet, an upgrade, a
    // restored backup, many tasks written by another program) has it built or brought up to date for
    // the next ones. Not before: a browser that is only looked at needs no index.
    connect(search_, &TaskSearch::index_not_ready, this, [this]() {
        if (!index_build_cancelled_)
            index_build_->start();
    });
    auto* index_row = new QHBoxLayout;
    index_row->addWidget(index_progress, 1);
    index_row->addWidget(index_cancel_button);

    auto* button_row = new QHBoxLayout;
    button_row->addWidget(refresh_button);
    button_row->addWidget(done_button);
    button_row->addWidget(delete_button);
    button_row->addWidget(export_button);
    button_row->addWidget(deleted_button);

    // Ctrl+Z in the search field undoes its typing first, as everywhere, and then the last done or delete.
    undo_line->share_undo_key_with(search_input);
    // Whatever was written, here, in another window or by another program, the search runs again and
    // its answer is shown where the list stands: the same row selected, scrolled as it was, the typed
    // text untouched.
    connect(StoreChanges::instance(), &StoreChanges::changed, this, [this](const StoreChange& change) {
        if (change.kinds & (StoreChange::TASKS | StoreChange::FOLLOWUPS | StoreChange::WHOLE_FILE))
            refresh_in_place();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(search_row);
    layout->addWidget(task_list);
    layout->addLayout(index_row);
    layout->addLayout(button_row);
    layout->addWidget(write->waiting_label);
    layout->addWidget(undo_line);

    loaded_ = load_rows();
}

AllTasks::~AllTasks() = default;

void AllTasks::load_tasks()
{
    search();
}

void AllTasks::closeEvent(QCloseEvent* event)
{
    if (search_->busy()) {
        search_->cancel();
        search_interrupted_ = true;
    }
    // The committed batches are kept: shown again, the browser goes on with them.
    if (index_build_->running()) {
        index_build_->cancel();
        index_build_interrupted_ = true;
        index_progress->setVisible(false);
        index_cancel_button->setVisible(false);
    }
    ListWindow::closeEvent(event);
}

void AllTasks::showEvent(QShowEvent* event)
{
    if (search_interrupted_) {
        search_interrupted_ = false;
        search();
    }
    if (index_build_interrupted_) {
        index_build_interrupted_ = false;
        index_build_->start();
    }
    ListWindow::showEvent(event);
}

bool AllTasks::searching() const
{
    return search_->busy();
}

bool AllTasks::load_rows()
{
    // Only the new window's first list is read here, whose search text is still empty: every id,
    // as fast as SQLite lists them. Every later list is searched on the worker.
    std::vector<qint64> ids;
    // A reload mostly finds as many tasks as before: room for them up front spares the copies of a
    // growing vector, which at a million tasks would briefly take three times the list's memory.
    ids.reserve(size_t(model_->rowCount()));
    // The search text goes in exactly as typed: spaces alone are a search too.
    const Result<void> result = search_task_ids(search_input->text(), status_filter->currentText(), &ids);
    return show_rows(result, std::move(ids));
}

void AllTasks::search()
{
    first_rows_listed_ = 0;
    keep_place_ = false;
    search_->start(search_input->text(), status_filter->currentText());
}

void AllTasks::refresh_in_place()
{
    search();
    keep_place_ = true;
}

bool AllTasks::show_rows(const Result<void>& result, std::vector<qint64> ids)
{
    const size_t listed = std::exchange(first_rows_listed_, 0);
    if (result.ok() && listed > 0 && ids.size() >= listed && model_->rowCount() == int(listed)) {
        // The first rows stay as they are shown, where the user may already have put the selection.
        model_->append_ids(ids, listed);
        Q_EMIT rows_loaded();
        return true;
    }
    if (!result.ok()) {
        model_->clear();
        messages::show_storage_error(this, result.error());
        Q_EMIT rows_loaded();
        return false;
    }
    if (!std::exchange(keep_place_, false)) {
        model_->set_ids(std::move(ids), JalaliDate::today().to_text());
        Q_EMIT rows_loaded();
        return true;
    }
    const std::optional<qint64> selected = task_id_of(task_list->currentIndex());
    const int scrolled = task_list->verticalScrollBar()->value();
    model_->set_ids(std::move(ids), JalaliDate::today().to_text());
    if (selected) {
        // Found among the listed ids, not by reading rows: the list may be a million long.
        const int row = model_->row_of(*selected);
        if (row >= 0)
            task_list->setCurrentIndex(model_->index(row, 0));
    }
    task_list->verticalScrollBar()->setValue(scrolled);
    Q_EMIT rows_loaded();
    return true;
}

QModelIndex AllTasks::selected_row()
{
    const QModelIndexList selected = task_list->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        messages::warn(this, QStringLiteral("خطا"), QStringLiteral("ابتدا یک کار را انتخاب کنید"));
        return {};
    }
    return selected.first();
}

std::optional<qint64> AllTasks::selected_task_id()
{
    const QModelIndex row = selected_row();
    if (!row.isValid())
        return std::nullopt;
    return task_of_row(row);
}

void AllTasks::open_selected()
{
    const QModelIndex row = selected_row();
    if (row.isValid())
        open_detail(row);
}

void AllTasks::mark_done()
{
    const std::optional<qint64> id = selected_task_id();
    if (!id)
        return;
    write->start([id = *id, today = JalaliDate::today().to_text()] { return mark_task_done(id, today); },
        [this](const Result<DoneMark>& result) {
            if (result.failed()) {
                messages::show_storage_error(this, result.error());
                return;
            }
            // A task deleted elsewhere is said so, and the reload takes its stale row away; a done is
            // announced by the store, and every list reads it.
            if (result.missing()) {
                messages::show_missing_task(this);
                load_tasks();
            } else {
                undo_line->offer_done(*result);
            }
        });
}

void AllTasks::delete_task()
{
    if (write->busy())
        return;
    const std::optional<qint64> id = selected_task_id();
    if (!id)
        return;
    if (!messages::confirm(this, QStringLiteral("تأیید حذف"), QStringLiteral("آیا مطمئن هستید این کار حذف شود؟")))
        return;
    write->start([id = *id] { return ::delete_task(id); },
        [this](const Result<qint64>& result) {
            if (result.failed()) {
                messages::show_storage_error(this, result.error());
                return;
            }
            // A task deleted elsewhere in the meantime is gone all the same, with nothing here to take back.
            messages::inform(this, QStringLiteral("حذف شد"), QStringLiteral("کار با موفقیت حذف شد"));
            if (result.ok())
                undo_line->offer_delete(*result);
            else
                load_tasks();
        });
}

void AllTasks::open_deleted_tasks()
{
    deleted_window.replace(std::make_unique<DeletedWindow>())->show();
}
