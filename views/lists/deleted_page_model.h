#pragma once

#include "app/store/deleted_tasks.h"
#include "views/lists/page_cache.h"

#include <QAbstractTableModel>
#include <QString>

#include <vector>

// The deleted tasks as a table that holds only their deletion numbers, as TaskPageModel does for the
// browser: rows are read a page at a time (PageCache), so that a list of a hundred thousand deletions
// opens and scrolls at once.
class DeletedPageModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TITLE, TYPE, PERSON, DELETED_AT, COLUMN_COUNT };

private:
    struct Row {
        QString cells[COLUMN_COUNT];
        bool gone = false;
    };
    using Pages = PageCache<Row, DeletedTaskRow>;

public:
    // The deletion's number, on every cell.
    static constexpr int DeletionRole = Qt::UserRole + 40;
    // True on a row whose deletion was restored or removed after the list was read.
    static constexpr int GoneRole = Qt::UserRole + 41;

    static constexpr int PAGE_ROWS = Pages::PAGE_ROWS;
    static constexpr int CACHED_PAGES = Pages::CACHED_PAGES;
    static const QString PENDING_TEXT;
    static const QString GONE_TEXT;

    explicit DeletedPageModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(DeletedPageModel)
    ~DeletedPageModel() override;

    // Lists these deletions, in this order; every page is read afresh.
    void set_deletions(std::vector<qint64> deletions);
    const std::vector<qint64>& deletions() const { return pages_.listed_keys(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int cached_pages() const { return pages_.cached_pages(); }
    int pages_read() const { return pages_.pages_read(); }

Q_SIGNALS:
    // Once per list, from the event loop: a page could not be read.
    void page_failed(const QString& error);

private:
    Pages pages_;
};
