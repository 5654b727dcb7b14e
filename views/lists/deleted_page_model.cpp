/*
 * Serves deleted tasks to a view as a read-only table and leaves reading and keeping the rows to a
 * page cache. set_deletions() hands over the keys; data() then asks for one row, which may read
 * its whole page through the functions given in the constructor. Late rows and read failures come
 * back as signals.
 */
#include "views/lists/deleted_page_model.h"

#include "app/store/deleted_tasks.h"
#include "views/rows/row_text.h"

#include <utility>

const QString DeletedPageModel::PENDING_TEXT = QStringLiteral("در حال خواندن…");
const QString DeletedPageModel::GONE_TEXT = QStringLiteral("این کار دیگر در میان کارهای حذف\u200Cشده نیست");

// Source is filled by position, so the order here must match its fields: the pending, unread and
// gone texts are all strings and would swap without a compile error.
DeletedPageModel::DeletedPageModel(QObject* parent)
    : QAbstractTableModel(parent)
    , pages_(this,
          {
              // On the GUI thread, so never waiting for another instance's lock: 64 rows by their
              // numbers take a moment.
              [](const std::vector<qint64>& numbers) {
                  return load_deleted_rows(numbers, DbSession::LockWait::NoWait);
              },
              [](const DeletedTaskRow& task) { return task.deletion; },
              [](Row& row, const DeletedTaskRow& task) {
                  // Each column needs its line here; one left out would show an empty cell.
                  row.cells[TITLE] = row_field(task.title);
                  row.cells[TYPE] = row_field(task.task_type);
                  row.cells[PERSON] = row_field(task.sender);
                  row.cells[DELETED_AT] = row_field(task.deleted_at);
              },
              [](Row& row, const QString& text) { row.cells[TITLE] = text; },
              PENDING_TEXT,
              QStringLiteral("این کار خوانده نشد"),
              GONE_TEXT,
              [this](const QString& error) { Q_EMIT page_failed(error); },
              [this](int first, int last) { Q_EMIT dataChanged(index(first, 0), index(last, COLUMN_COUNT - 1)); },
          })
{
}

DeletedPageModel::~DeletedPageModel() = default;

void DeletedPageModel::set_deletions(std::vector<qint64> deletions)
{
    beginResetModel();
    // The keys change only between the two reset calls, where views drop their old indexes.
    pages_.set_keys(std::move(deletions));
    endResetModel();
}

int DeletedPageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : pages_.listed_count();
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
        // Row 130 is in page 2 (130 / 64), so its first request reads rows 128 to 191, or fewer
        // where the list ends.
        return pages_.row_at(index.row()).cells[index.column()];
    // Taken from the keys, so it reads no page and holds for pending rows too.
    case DeletionRole:
        return pages_.listed_keys()[size_t(index.row())];
    // False as well while a page is pending or unread: only a successful read that lacks the key
    // sets it.
    case GoneRole:
        return pages_.row_at(index.row()).gone;
    default:
        return {};
    }
}
