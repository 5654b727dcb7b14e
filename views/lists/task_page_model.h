#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QColor>
#include <QString>

class QTimer;

#include <vector>

// The all-tasks browser's rows as a model that holds only the listed task ids. The rows themselves
// are read a page at a time, when the view first asks for one of them, and only a bounded number of
// pages is kept: a list of a million tasks costs its ids and a few pages, not a million rows.
class TaskPageModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    // Rows read together, on one short connection.
    static constexpr int PAGE_ROWS = 64;
    // Pages kept; the least recently used one goes first.
    static constexpr int CACHED_PAGES = 48;
    // While another instance's lock keeps readers out, a page is never waited for: its rows show a
    // placeholder, and it is tried again this often until the lock is gone.
    static constexpr int RETRY_MS = 100;
    // The text of such a row.
    static const QString PENDING_TEXT;

    explicit TaskPageModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TaskPageModel)

    // Lists these ids, in this order; overdue is judged against `today`. Every page is read afresh.
    void set_ids(std::vector<qint64> ids, const QString& today);
    void clear();
    // Lists ids[from..] after those listed, which keep their rows: the rest of an answer whose start is
    // shown.
    void append_ids(const std::vector<qint64>& ids, size_t from);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // What the cache holds and how many pages were read since the ids were set.
    int cached_pages() const { return int(pages_.size()); }
    int pages_read() const { return pages_read_; }
    // Kept pages whose rows wait for another instance's lock to go.
    int pending_pages() const;

Q_SIGNALS:
    // Reported once per list, from the event loop: the rows of a page could not be read and show a
    // placeholder until the next reload.
    void page_failed(const QString& error);

private:
    struct Row {
        QString text;
        QColor background;
        bool gone = false;
    };
    struct Page {
        std::vector<Row> rows;
        bool pending = false;
    };

    const Row& row_at(int row) const;
    Page read_page(int page) const;
    void retry_pending_pages();

    std::vector<qint64> ids_;
    QString today_;
    // By page number; the least recently used page goes first.
    mutable QCache<int, Page> pages_ { CACHED_PAGES };
    mutable int pages_read_ = 0;
    mutable bool failure_reported_ = false;
    QTimer* retry_timer_ = nullptr;
};
