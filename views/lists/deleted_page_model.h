#pragma once

#include <QAbstractTableModel>
#include <QCache>
#include <QString>

#include <vector>

class QTimer;

// The deleted tasks as a table that holds only their deletion numbers, as TaskPageModel does for the
// browser: rows are read a page at a time when the view first asks for them, and only a bounded number
// of pages is kept, so that a list of a hundred thousand deletions opens and scrolls at once.
class DeletedPageModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TITLE, TYPE, PERSON, DELETED_AT, COLUMN_COUNT };
    // The deletion's number, on every cell.
    static constexpr int DeletionRole = Qt::UserRole + 40;
    // True on a row whose deletion was restored or removed after the list was read.
    static constexpr int GoneRole = Qt::UserRole + 41;

    static constexpr int PAGE_ROWS = 64;
    static constexpr int CACHED_PAGES = 48;
    // A page another instance's lock kept out is tried again this often.
    static constexpr int RETRY_MS = 100;
    static const QString PENDING_TEXT;
    static const QString GONE_TEXT;

    explicit DeletedPageModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(DeletedPageModel)

    // Lists these deletions, in this order; every page is read afresh.
    void set_deletions(std::vector<qint64> deletions);
    const std::vector<qint64>& deletions() const { return deletions_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int cached_pages() const { return int(pages_.size()); }
    int pages_read() const { return pages_read_; }

Q_SIGNALS:
    // Once per list, from the event loop: a page could not be read.
    void page_failed(const QString& error);

private:
    struct Row {
        QString cells[COLUMN_COUNT];
        bool gone = false;
    };
    struct Page {
        std::vector<Row> rows;
        bool pending = false;
    };

    const Row& row_at(int row) const;
    Page read_page(int page) const;
    void retry_pending_pages();

    std::vector<qint64> deletions_;
    mutable QCache<int, Page> pages_ { CACHED_PAGES };
    mutable int pages_read_ = 0;
    mutable bool failure_reported_ = false;
    QTimer* retry_timer_ = nullptr;
};
