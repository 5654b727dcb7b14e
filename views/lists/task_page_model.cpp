/*
 * Answers a list view's questions from a list of ids: data() asks pages_ for a row, and the
 * callbacks handed to pages_ load tasks, turn them into text and colour, and report back through
 * dataChanged and page_failed. The list itself changes through set_ids, clear and append_ids,
 * which wrap the change in the begin and end calls that views rely on.
 */
#include "views/lists/task_page_model.h"

#include "app/store/search.h"
#include "views/rows/row_text.h"
#include "views/rows/task_roles.h"

#include <QBrush>

#include <algorithm>
#include <utility>

const QString TaskPageModel::PENDING_TEXT = QStringLiteral("در حال خواندن…");

TaskPageModel::TaskPageModel(QObject* parent)
    : QAbstractListModel(parent)
    , pages_(this,
          {
              [](const std::vector<qint64>& ids) { return load_task_rows(ids, DbSession::LockWait::NoWait); },
              [](const TaskRow& task) { return task.id; },
              [this](Row& row, const TaskRow& task) {
                  const RowKind kind = row_kind(task, today_);
                  row.text = browser_row_text(task, kind);
                  row.background = row_background(task, kind);
              },
              [](Row& row, const QString& text) { row.text = text; },
              PENDING_TEXT,
              QStringLiteral("این کار خوانده نشد"),
              QStringLiteral("این کار دیگر وجود ندارد"),
              [this](const QString& error) { Q_EMIT page_failed(error); },
              [this](int first, int last) { Q_EMIT dataChanged(index(first), index(last)); },
          })
{
}

TaskPageModel::~TaskPageModel() = default;

void TaskPageModel::set_ids(std::vector<qint64> ids, const QString& today)
{
    beginResetModel();
    // Set before the keys, because the row callback judges tasks against today_.
    today_ = today;
    pages_.set_keys(std::move(ids));
    endResetModel();
}

void TaskPageModel::append_ids(const std::vector<qint64>& ids, size_t from)
{
    // With nothing to add, the last row below would come before the first, which beginInsertRows
    // does not allow.
    if (from >= ids.size())
        return;
    const int before = pages_.listed_count();
    // The last row is inclusive: with 100 rows listed, 250 ids and from at 100, rows 100 to 249
    // are inserted.
    beginInsertRows(QModelIndex(), before, before + int(ids.size() - from) - 1);
    pages_.append_keys(ids, from);
    endInsertRows();
}

void TaskPageModel::clear()
{
    // Passing today_ back in keeps the date; set_ids then merely assigns it to itself.
    set_ids({}, today_);
}

int TaskPageModel::row_of(qint64 id) const
{
    const std::vector<qint64>& ids = pages_.listed_keys();
    // A linear scan of the ids, which reads no page; the first match wins.
    const auto found = std::find(ids.begin(), ids.end(), id);
    return found == ids.end() ? -1 : int(found - ids.begin());
}

int TaskPageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : pages_.listed_count();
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
        return pages_.row_at(index.row()).text;
    case Qt::BackgroundRole: {
        const QColor& background = pages_.row_at(index.row()).background;
        // An empty variant leaves the view's own background in place.
        return background.isValid() ? QVariant(QBrush(background)) : QVariant();
    }
    case TaskIdRole:
        return pages_.listed_keys()[size_t(index.row())];
    case GoneRole:
        return pages_.row_at(index.row()).gone;
    default:
        return {};
    }
}
