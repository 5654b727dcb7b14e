#include "views/lists/deleted_page_model.h"

#include "app/store/deleted_tasks.h"
#include "views/rows/row_text.h"

#include <QTimer>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace
{

const QString UNREAD_TEXT = QStringLiteral("این کار خوانده نشد");

} // namespace

const QString DeletedPageModel::PENDING_TEXT = QStringLiteral("در حال خواندن…");
const QString DeletedPageModel::GONE_TEXT = QStringLiteral("این کار دیگر در میان کارهای حذف\u200Cشده نیست");

DeletedPageModel::DeletedPageModel(QObject* parent)
    : QAbstractTableModel(parent)
    , retry_timer_(new QTimer(this))
{
    retry_timer_->setInterval(RETRY_MS);
    connect(retry_timer_, &QTimer::timeout, this, &DeletedPageModel::retry_pending_pages);
}

void DeletedPageModel::set_deletions(std::vector<qint64> deletions)
{
    beginResetModel();
    deletions_ = std::move(deletions);
    pages_.clear();
    pages_read_ = 0;
    failure_reported_ = false;
    retry_timer_->stop();
    endResetModel();
}

int DeletedPageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(deletions_.size());
}

int DeletedPageModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

Qt::ItemFlags DeletedPageModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QVariant DeletedPageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    switch (section) {
    case TITLE:
        return QStringLiteral("عنوان");
    case TYPE:
        return QStringLiteral("نوع");
    case PERSON:
        return QStringLiteral("شخص");
    case DELETED_AT:
        return QStringLiteral("زمان حذف");
    default:
        return {};
    }
}

QVariant DeletedPageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= COLUMN_COUNT)
        return {};
    switch (role) {
    // No tool tip: Qt would take a title that looks like markup for markup there.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row_at(index.row()).cells[index.column()];
    case DeletionRole:
        return deletions_[size_t(index.row())];
    case GoneRole:
        return row_at(index.row()).gone;
    default:
        return {};
    }
}

const DeletedPageModel::Row& DeletedPageModel::row_at(int row) const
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

void DeletedPageModel::retry_pending_pages()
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
        Q_EMIT dataChanged(index(first, 0), index(last, COLUMN_COUNT - 1));
}

DeletedPageModel::Page DeletedPageModel::read_page(int page) const
{
    const size_t first = size_t(page) * PAGE_ROWS;
    const size_t end = std::min(deletions_.size(), first + PAGE_ROWS);
    const std::vector<qint64> numbers(
        deletions_.begin() + std::ptrdiff_t(first), deletions_.begin() + std::ptrdiff_t(end));
    // On the GUI thread, so never waiting for another instance's lock: 64 rows by their numbers take a
    // moment.
    const Result<std::vector<DeletedTaskRow>> result = load_deleted_rows(numbers, DbSession::LockWait::NoWait);
    ++pages_read_;

    Page read;
    read.rows.resize(numbers.size());
    if (result.busy()) {
        read.pending = true;
        for (Row& row : read.rows)
            row.cells[TITLE] = PENDING_TEXT;
        if (!retry_timer_->isActive())
            retry_timer_->start();
        return read;
    }
    if (!result.ok()) {
        for (Row& row : read.rows)
            row.cells[TITLE] = UNREAD_TEXT;
        if (!failure_reported_) {
            failure_reported_ = true;
            auto* self = const_cast<DeletedPageModel*>(this);
            QMetaObject::invokeMethod(
                self, [self, error = result.error()] { Q_EMIT self->page_failed(error); }, Qt::QueuedConnection);
        }
        return read;
    }
    std::unordered_map<qint64, const DeletedTaskRow*> by_number;
    by_number.reserve(result->size());
    for (const DeletedTaskRow& row : *result)
        by_number.emplace(row.deletion, &row);
    for (size_t i = 0; i < numbers.size(); ++i) {
        Row& shown = read.rows[i];
        const auto found = by_number.find(numbers[i]);
        if (found == by_number.end()) {
            shown.cells[TITLE] = GONE_TEXT;
            shown.gone = true;
            continue;
        }
        const DeletedTaskRow& task = *found->second;
        shown.cells[TITLE] = row_field(task.title);
        shown.cells[TYPE] = row_field(task.task_type);
        shown.cells[PERSON] = row_field(task.sender);
        shown.cells[DELETED_AT] = row_field(task.deleted_at);
    }
    return read;
}
