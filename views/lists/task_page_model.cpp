#include "views/lists/task_page_model.h"

#include "app/store/search.h"
#include "views/rows/row_text.h"
#include "views/rows/task_roles.h"

#include <QBrush>
#include <QTimer>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace
{

const QString GONE_TEXT = QStringLiteral("این کار دیگر وجود ندارد");
const QString UNREAD_TEXT = QStringLiteral("این کار خوانده نشد");

} // namespace

const QString TaskPageModel::PENDING_TEXT = QStringLiteral("در حال خواندن…");

TaskPageModel::TaskPageModel(QObject* parent)
    : QAbstractListModel(parent)
    , retry_timer_(new QTimer(this))
{
    retry_timer_->setInterval(RETRY_MS);
    connect(retry_timer_, &QTimer::timeout, this, &TaskPageModel::retry_pending_pages);
}

int TaskPageModel::pending_pages() const
{
    const QList<int> kept = pages_.keys();
    return int(std::count_if(kept.begin(), kept.end(), [this](int page) {
        const Page* found = pages_.object(page);
        return found && found->pending;
    }));
}

void TaskPageModel::retry_pending_pages()
{
    bool still_pending = false;
    std::vector<std::pair<int, int>> shown;
    const QList<int> pages = pages_.keys();
    for (const int page : pages) {
        Page* kept = pages_.object(page);
        if (!kept || !kept->pending)
            continue;
        Page read = read_page(page);
        if (read.pending) {
            still_pending = true;
            continue;
        }
        *kept = std::move(read);
        shown.emplace_back(page * PAGE_ROWS, page * PAGE_ROWS + int(kept->rows.size()) - 1);
    }
    if (!still_pending)
        retry_timer_->stop();
    // Told only now: the view reads rows again at once, which may add and drop pages.
    for (const auto& [first, last] : shown)
        Q_EMIT dataChanged(index(first), index(last));
}

void TaskPageModel::set_ids(std::vector<qint64> ids, const QString& today)
{
    beginResetModel();
    ids_ = std::move(ids);
    today_ = today;
    pages_.clear();
    pages_read_ = 0;
    failure_reported_ = false;
    retry_timer_->stop();
    endResetModel();
}

void TaskPageModel::append_ids(const std::vector<qint64>& ids, size_t from)
{
    if (from >= ids.size())
        return;
    const int before = int(ids_.size());
    // A page cut short by the end of the list would stay short.
    if (before % PAGE_ROWS != 0)
        pages_.remove(before / PAGE_ROWS);
    beginInsertRows(QModelIndex(), before, before + int(ids.size() - from) - 1);
    ids_.insert(ids_.end(), ids.begin() + qsizetype(from), ids.end());
    endInsertRows();
}

void TaskPageModel::clear()
{
    set_ids({}, today_);
}

int TaskPageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ids_.size());
}

Qt::ItemFlags TaskPageModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QVariant TaskPageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row_at(index.row()).text;
    case Qt::BackgroundRole: {
        const QColor& background = row_at(index.row()).background;
        return background.isValid() ? QVariant(QBrush(background)) : QVariant();
    }
    case TaskIdRole:
        return ids_[size_t(index.row())];
    case GoneRole:
        return row_at(index.row()).gone;
    default:
        return {};
    }
}

const TaskPageModel::Row& TaskPageModel::row_at(int row) const
{
    const int page = row / PAGE_ROWS;
    Page* found = pages_.object(page);
    if (!found) {
        found = new Page(read_page(page));
        pages_.insert(page, found);
    }
    // Valid until the next page is read: every caller copies what it needs at once.
    return found->rows[size_t(row - page * PAGE_ROWS)];
}

TaskPageModel::Page TaskPageModel::read_page(int page) const
{
    const size_t first = size_t(page) * PAGE_ROWS;
    const size_t end = std::min(ids_.size(), first + PAGE_ROWS);
    const std::vector<qint64> ids(ids_.begin() + std::ptrdiff_t(first), ids_.begin() + std::ptrdiff_t(end));
    // Read on the GUI thread, so never waiting: 64 rows by their ids take a moment, a lock held
    // elsewhere takes however long the other instance wants.
    const Result<std::vector<TaskRow>> result = load_task_rows(ids, DbSession::LockWait::NoWait);
    ++pages_read_;

    Page read;
    read.rows.resize(ids.size());
    if (result.busy()) {
        read.pending = true;
        for (Row& row : read.rows)
            row.text = PENDING_TEXT;
        if (!retry_timer_->isActive())
            retry_timer_->start();
        return read;
    }
    if (!result.ok()) {
        for (Row& row : read.rows)
            row.text = UNREAD_TEXT;
        // A page is read while the view paints: the window reports the failure once it is back in
        // the event loop, and only once, since every further page would fail the same way.
        if (!failure_reported_) {
            failure_reported_ = true;
            auto* self = const_cast<TaskPageModel*>(this);
            QMetaObject::invokeMethod(
                self, [self, error = result.error()] { Q_EMIT self->page_failed(error); }, Qt::QueuedConnection);
        }
        return read;
    }

    const std::vector<TaskRow>& rows = *result;
    std::unordered_map<qint64, const TaskRow*> by_id;
    by_id.reserve(rows.size());
    for (const TaskRow& row : rows)
        by_id.emplace(row.id, &row);
    for (size_t i = 0; i < ids.size(); ++i) {
        Row& shown = read.rows[i];
        const auto found = by_id.find(ids[i]);
        if (found == by_id.end()) {
            // Deleted between the search and this read: shown as such, and no command acts on it.
            shown.text = GONE_TEXT;
            shown.gone = true;
            continue;
        }
        const TaskRow& task = *found->second;
        const RowKind kind = row_kind(task, today_);
        shown.text = browser_row_text(task, kind);
        shown.background = row_background(task, kind);
    }
    return read;
}
