/*
 * Lists the deleted tasks in a table and lets the user restore one, remove one for good or empty
 * the whole list. A background read fetches the deletion numbers; its result comes back through
 * the event loop, fills the model, then puts selection and scroll position back. Restoring or
 * removing one task goes through write_, emptying through purge_job_. A write that succeeds leaves
 * the list alone: the StoreChanges handler connected in the constructor starts the new read. A
 * deletion found missing, or an emptying that did not succeed, reloads directly. loading_,
 * reselect_row_ and rescroll_to_ carry the state between a request and its read.
 */
#include "views/windows/deleted_window.h"

#include "app/store/changes.h"
#include "app/store/deleted_tasks.h"
#include "forms/dialogs/background_write.h"
#include "forms/dialogs/messages.h"
#include "platform/runtime/logging.h"
#include "views/lists/deleted_page_model.h"
#include "views/windows/list_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{

const QString WINDOW_TITLE = QStringLiteral("کارهای حذف\u200Cشده");

struct Listed {
    Result<std::vector<qint64>> deletions;
};

struct Purged {
    Result<qint64> count;
};

} // namespace

DeletedTaskView::DeletedTaskView(QWidget* parent)
    : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Every row one line tall: the view measures no row it does not show.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
}

void DeletedTaskView::keyboardSearch(const QString& search)
{
    // Matching typed letters against the rows would read every page on the GUI thread.
    Q_UNUSED(search)
}

void DeletedTaskView::keyPressEvent(QKeyEvent* event)
{
    // Only a plain Delete is taken. With a modifier held, the key falls through to the tree view's
    // own handling; Qt reports the keypad's Delete with a modifier too.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        Q_EMIT delete_requested();
        return;
    }
    QTreeView::keyPressEvent(event);
}

DeletedWindow::DeletedWindow()
{
    // Read while the window is built and first painted.
    start_listing();
    setWindowTitle(WINDOW_TITLE);
    resize(850, 600);
    setLayoutDirection(Qt::RightToLeft);

    heading = new QLabel(QStringLiteral("\U0001F5C3 ") + WINDOW_TITLE);
    // The name leaves out the emoji that the shown text starts with.
    heading->setAccessibleName(WINDOW_TITLE);
    count_label = new QLabel;
    count_label->setTextFormat(Qt::PlainText);

    model_ = new DeletedPageModel(this);
    connect(model_, &DeletedPageModel::page_failed, this,
        [this](const QString& error) { messages::show_storage_error(this, error); });
    deleted_list = new DeletedTaskView;
    deleted_list->setModel(model_);
    deleted_list->setAccessibleName(QStringLiteral("فهرست کارهای حذف\u200Cشده"));
    // No column is sized to its contents: that would read every row.
    deleted_list->header()->setSectionResizeMode(QHeaderView::Interactive);
    deleted_list->header()->setSectionResizeMode(DeletedPageModel::TITLE, QHeaderView::Stretch);
    // Tree view headers stretch their last section by default, which would compete with the title
    // column for the spare width. The other three start at 110 + 170 + 170 = 450 of the window's
    // 850 pixels, so the title gets at most 400.
    deleted_list->header()->setStretchLastSection(false);
    deleted_list->header()->resizeSection(DeletedPageModel::TYPE, 110);
    deleted_list->header()->resizeSection(DeletedPageModel::PERSON, 170);
    deleted_list->header()->resizeSection(DeletedPageModel::DELETED_AT, 170);
    connect(deleted_list, &DeletedTaskView::delete_requested, this, &DeletedWindow::purge_selected);

    restore_button = named_button(QStringLiteral("\u21A9\uFE0F بازگردانی"), QStringLiteral("بازگردانی"));
    purge_button = named_button(QStringLiteral("\u274C حذف همیشگی"), QStringLiteral("حذف همیشگی"));
    empty_button = named_button(QStringLiteral("\U0001F9F9 خالی کردن"), QStringLiteral("خالی کردن"));
    connect(restore_button, &QPushButton::clicked, this, &DeletedWindow::restore_selected);
    connect(purge_button, &QPushButton::clicked, this, &DeletedWindow::purge_selected);
    connect(empty_button, &QPushButton::clicked, this, &DeletedWindow::purge_all);

    auto* button_row = new QHBoxLayout;
    button_row->addWidget(restore_button);
    button_row->addWidget(purge_button);
    button_row->addWidget(empty_button);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(count_label);
    layout->addWidget(deleted_list);
    layout->addLayout(button_row);
    write_ = new BackgroundWrite(this);
    layout->addWidget(write_->waiting_label);
    // The read begun at the top cannot have delivered yet, so the label says it is pending until
    // show_count() replaces the text.
    count_label->setText(DeletedPageModel::PENDING_TEXT);
    count_label->setAccessibleName(DeletedPageModel::PENDING_TEXT);

    // Deleted, restored and emptied wherever that happened: the list is read again where it stands.
    connect(StoreChanges::instance(), &StoreChanges::changed, this, [this](const StoreChange& change) {
        // Changes of other kinds cannot alter this list, so they cost no read.
        if (!(change.kinds & (StoreChange::DELETED | StoreChange::WHOLE_FILE)))
            return;
        // A row already remembered by selected_deletion(), or by an earlier change whose read is
        // still running, wins over the current one.
        if (reselect_row_ < 0 && deleted_list->currentIndex().isValid())
            reselect_row_ = deleted_list->currentIndex().row();
        rescroll_to_ = deleted_list->verticalScrollBar()->value();
        load_tasks();
    });
}

DeletedWindow::~DeletedWindow()
{
    // Both stop at their statement's next check and roll back: no connection outlives the window.
    list_job_.cancel();
    purge_job_.cancel();
    // Both jobs are told to stop before either is waited for, so they wind down at the same time
    // instead of one after the other.
    list_job_.wait();
    purge_job_.wait();
}

// The constructor calls start_listing() instead of this, because it starts its read before
// count_label exists.
void DeletedWindow::load_tasks()
{
    count_label->setText(DeletedPageModel::PENDING_TEXT);
    count_label->setAccessibleName(DeletedPageModel::PENDING_TEXT);
    start_listing();
}

void DeletedWindow::start_listing()
{
    // A newer request replaces the read in progress, so an older list cannot arrive after a newer
    // one.
    list_job_.cancel();
    loading_ = true;
    // The result is delivered from the event loop, after the window that receives it is whole.
    list_job_ = runner::start(
        this, [](const runner::Context& context) { return Listed { list_deletions(context.flag()) }; },
        [this](Listed listed) {
            // A cancelled read changes nothing: loading_ stays true and the remembered row and
            // scroll position stay set for the read that replaced it.
            if (listed.deletions.cancelled())
                return;
            loading_ = false;
            if (!listed.deletions.ok()) {
                // The model is emptied before the error is shown, so no outdated row can be acted
                // on. The remembered row and scroll position are kept for the next read that
                // succeeds.
                model_->set_deletions({});
                show_count();
                messages::show_storage_error(this, listed.deletions.error());
                Q_EMIT rows_loaded();
                return;
            }
            model_->set_deletions(std::move(*listed.deletions));
            // Comes after set_deletions(), since the count is taken from the model's rows.
            show_count();
            if (reselect_row_ >= 0 && model_->rowCount() > 0) {
                // The row may have been the last and be gone now: with row 4 of five removed, four
                // rows remain and min(4, 3) selects row 3.
                const int row = std::min(reselect_row_, model_->rowCount() - 1);
                deleted_list->setCurrentIndex(model_->index(row, 0));
            }
            reselect_row_ = -1;
            // Done after the selection, because making a row current can itself scroll the view. A
            // reload that no change caused leaves -1 here, and the scroll bar is not set.
            if (rescroll_to_ >= 0)
                deleted_list->verticalScrollBar()->setValue(rescroll_to_);
            rescroll_to_ = -1;
            Q_EMIT rows_loaded();
        });
}

void DeletedWindow::show_count()
{
    const int count = model_->rowCount();
    const QString text = count == 0 ? QStringLiteral("کار حذف\u200Cشده\u200Cای نیست.")
                                    : QStringLiteral("%1 کار حذف\u200Cشده").arg(count);
    count_label->setText(text);
    count_label->setAccessibleName(text);
}

// Brackets the emptying in purge_all(). Restoring or removing a single task does not use it; those
// methods check write_->busy() instead.
void DeletedWindow::set_busy(bool busy)
{
    restore_button->setEnabled(!busy);
    purge_button->setEnabled(!busy);
    empty_button->setEnabled(!busy);
}

std::optional<qint64> DeletedWindow::selected_deletion()
{
    const QModelIndexList selected = deleted_list->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        messages::warn(this, QStringLiteral("خطا"), QStringLiteral("ابتدا یک کار را انتخاب کنید"));
        return std::nullopt;
    }
    const QModelIndex row = selected.first();
    if (row.data(DeletedPageModel::GoneRole).toBool()) {
        messages::warn(this, QStringLiteral("خطا"), DeletedPageModel::GONE_TEXT);
        // The row outlived its deletion, so the list is read again to drop it.
        load_tasks();
        return std::nullopt;
    }
    // Kept now because the user may move to another row before the write ends; the reload then
    // returns to the row acted on.
    reselect_row_ = row.row();
    return row.data(DeletedPageModel::DeletionRole).toLongLong();
}

void DeletedWindow::restore_selected()
{
    // Checked before selected_deletion(), so a second click during a write neither warns nor
    // overwrites the remembered row.
    if (write_->busy())
        return;
    const std::optional<qint64> deletion = selected_deletion();
    if (!deletion)
        return;
    write_->start([number = *deletion] { return restore_deleted_task(number); },
        [this, number = *deletion](const Result<RestoredTask>& restored) {
            if (restored.failed()) {
                messages::show_storage_error(this, restored.error());
                return;
            }
            if (restored.missing()) {
                qCWarning(lcWindows) << "restore: deletion" << number << "no longer kept";
                messages::warn(this, QStringLiteral("خطا"), DeletedPageModel::GONE_TEXT);
                // Nothing written, nothing announced: the list that led to it is read again.
                load_tasks();
            } else if (restored->new_id) {
                // Only a task that came back under a new id needs a message; otherwise the
                // refreshed list is the only sign of success.
                messages::inform(this, QStringLiteral("بازگردانی"), restored_under_new_id_text(restored->task_id));
            }
        });
}

void DeletedWindow::purge_selected()
{
    if (write_->busy())
        return;
    const std::optional<qint64> deletion = selected_deletion();
    if (!deletion)
        return;
    if (!messages::confirm(this, QStringLiteral("تأیید"),
            QStringLiteral("آیا این کار برای همیشه حذف شود؟ پس از آن بازگرداندنی نیست.")))
        return;
    // The deletion number was taken before the question and is captured by value, so a reload
    // while the question stood open cannot turn the removal onto another row's task.
    write_->start([number = *deletion] { return purge_deleted_task(number); },
        [this, number = *deletion](const Result<void>& purged) {
            if (purged.failed()) {
                messages::show_storage_error(this, purged.error());
                return;
            }
            // Already removed elsewhere: no change will be announced for this attempt, so the
            // reload is asked for here.
            if (purged.missing()) {
                qCWarning(lcWindows) << "purge: deletion" << number << "no longer kept";
                messages::warn(this, QStringLiteral("خطا"), DeletedPageModel::GONE_TEXT);
                load_tasks();
            }
        });
}

void DeletedWindow::purge_all()
{
    // The count the question would give is being read.
    if (loading_)
        return;
    const std::vector<qint64>& listed = model_->deletions();
    if (listed.empty()) {
        messages::warn(this, QStringLiteral("خطا"), QStringLiteral("کار حذف\u200Cشده\u200Cای برای پاک کردن نیست."));
        return;
    }
    const int count = int(listed.size());
    if (!messages::confirm(this, QStringLiteral("تأیید"),
            QStringLiteral("هر %1 کار حذف\u200Cشده برای همیشه پاک شوند؟ پس از آن بازگرداندنی نیستند.").arg(count)))
        return;
    // The list is newest first: only what it shows goes, not a task deleted after it was read.
    const qint64 last = listed.front();
    set_busy(true);
    purge_job_ = runner::start(
        this, [last](const runner::Context& context) { return Purged { purge_deleted_tasks(last, context.flag()) }; },
        [this](const Purged& purged) {
            set_busy(false);
            // A cancelled emptying is no storage error and is not reported as one.
            if (!purged.count.ok() && !purged.count.cancelled())
                messages::show_storage_error(this, purged.count.error());
            // Covers both failure and cancellation. After a success the reload is left to the
            // change handler.
            if (!purged.count.ok())
                load_tasks();
            Q_EMIT emptied();
        });
}
