#pragma once

#include "app/store/tasks.h"
#include "views/lists/page_cache.h"

#include <QAbstractListModel>
#include <QColor>
#include <QString>

#include <vector>

// The all-tasks browser's rows as a model that holds only the listed task ids; the rows themselves
// are read a page at a time (PageCache).
class TaskPageModel final : public QAbstractListModel
{
    Q_OBJECT

    struct Row {
        QString text;
        QColor background;
        bool gone = false;
    };
    using Pages = PageCache<Row, TaskRow>;

public:
    static constexpr int PAGE_ROWS = Pages::PAGE_ROWS;
    static constexpr int CACHED_PAGES = Pages::CACHED_PAGES;
    // The text of a row whose page waits for another instance's lock to go.
    static const QString PENDING_TEXT;

    explicit TaskPageModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TaskPageModel)
    ~TaskPageModel() override;

    // Lists these ids, in this order; overdue is judged against `today`. Every page is read afresh.
    void set_ids(std::vector<qint64> ids, const QString& today);
    void clear();
    // Lists ids[from..] after those listed, which keep their rows: the rest of an answer whose start is
    // shown.
    void append_ids(const std::vector<qint64>& ids, size_t from);

    // The row listing this task, -1 when none does.
    int row_of(qint64 id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // What the cache holds and how many pages were read since the ids were set.
    int cached_pages() const { return pages_.cached_pages(); }
    int pages_read() const { return pages_.pages_read(); }
    // Kept pages whose rows wait for another instance's lock to go.
    int pending_pages() const { return pages_.pending_pages(); }

Q_SIGNALS:
    // Reported once per list, from the event loop: the rows of a page could not be read and show a
    // placeholder until the next reload.
    void page_failed(const QString& error);

private:
    QString today_;
    Pages pages_;
};
