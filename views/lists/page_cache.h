#pragma once

#include "app/store/result.h"

#include <QCache>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

// The rows of a long list that a model holds only the keys of (task ids, deletion numbers). Rows are
// read a page at a time, when a view first asks for one of them, and only a bounded number of pages
// is kept: a list of a million keys costs the keys and a few pages, not a million rows.
//
// Pages are read on the GUI thread, so never waiting for another instance's lock: the rows of a page
// that the lock keeps out show a placeholder, and the page is tried again every RETRY_MS until the lock
// is gone. `Row` has a `gone` flag; `Stored` is what the store gives back for one key.
template <typename Row, typename Stored> class PageCache final
{
public:
    // Rows read together, on one short connection.
    static constexpr int PAGE_ROWS = 64;
    // Pages kept; the least recently used one goes first.
    static constexpr int CACHED_PAGES = 48;
    static constexpr int RETRY_MS = 100;

    struct Source {
        // The store's rows of these keys, in any order, none for a key that is gone; never waiting.
        std::function<Result<std::vector<Stored>>(const std::vector<qint64>&)> read_rows;
        std::function<qint64(const Stored&)> key_of;
        // A row from what was read, and a row that shows only a text (pending, unread, gone).
        std::function<void(Row&, const Stored&)> fill_row;
        std::function<void(Row&, const QString&)> show_text;
        QString pending_text;
        QString unread_text;
        QString gone_text;
        // Once per list, from the event loop: a page could not be read and shows unread_text until the
        // list is set again. A page is read while the view paints, which is no moment for a box.
        std::function<void(const QString&)> report_failure;
        // The rows first..last came in after a retry.
        std::function<void(int first, int last)> rows_changed;
    };

    PageCache(QObject* owner, Source source)
        : owner_(owner)
        , source_(std::move(source))
    {
        retry_timer_.setInterval(RETRY_MS);
        QObject::connect(&retry_timer_, &QTimer::timeout, owner_, [this] { retry_pending_pages(); });
    }
    Q_DISABLE_COPY_MOVE(PageCache)
    ~PageCache() = default;

    const std::vector<qint64>& listed_keys() const { return keys_; }
    int listed_count() const { return int(keys_.size()); }

    // Lists these keys, in this order; every page is read afresh.
    void set_keys(std::vector<qint64> keys)
    {
        keys_ = std::move(keys);
        pages_.clear();
        pages_read_ = 0;
        failure_reported_ = false;
        retry_timer_.stop();
    }

    // Lists keys[from..] after those listed, which keep their rows.
    void append_keys(const std::vector<qint64>& keys, size_t from)
    {
        // A page cut short by the end of the list would stay short.
        if (keys_.size() % PAGE_ROWS != 0)
            pages_.remove(int(keys_.size() / PAGE_ROWS));
        keys_.insert(keys_.end(), keys.begin() + std::ptrdiff_t(from), keys.end());
    }

    // Valid until the next page is read: every caller copies what it needs at once.
    const Row& row_at(int row) const
    {
        const int page = row / PAGE_ROWS;
        Page* found = pages_.object(page);
        if (!found) {
            found = new Page(read_page(page));
            pages_.insert(page, found);
        }
        return found->rows[size_t(row - page * PAGE_ROWS)];
    }

    // What the cache holds, and how many pages were read since the keys were set.
    int cached_pages() const { return int(pages_.size()); }
    int pages_read() const { return pages_read_; }
    // Kept pages whose rows wait for another instance's lock to go.
    int pending_pages() const
    {
        const QList<int> kept = pages_.keys();
        return int(std::count_if(kept.begin(), kept.end(), [this](int page) {
            const Page* found = pages_.object(page);
            return found && found->pending;
        }));
    }

private:
    struct Page {
        std::vector<Row> rows;
        bool pending = false;
    };

    Page read_page(int page) const
    {
        const size_t first = size_t(page) * PAGE_ROWS;
        const size_t end = std::min(keys_.size(), first + PAGE_ROWS);
        const std::vector<qint64> keys(keys_.begin() + std::ptrdiff_t(first), keys_.begin() + std::ptrdiff_t(end));
        const Result<std::vector<Stored>> result = source_.read_rows(keys);
        ++pages_read_;

        Page read;
        read.rows.resize(keys.size());
        if (result.busy()) {
            read.pending = true;
            for (Row& row : read.rows)
                source_.show_text(row, source_.pending_text);
            if (!retry_timer_.isActive())
                retry_timer_.start();
            return read;
        }
        if (!result.ok()) {
            for (Row& row : read.rows)
                source_.show_text(row, source_.unread_text);
            if (!failure_reported_) {
                failure_reported_ = true;
                QMetaObject::invokeMethod(
                    owner_, [report = source_.report_failure, error = result.error()] { report(error); },
                    Qt::QueuedConnection);
            }
            return read;
        }
        std::unordered_map<qint64, const Stored*> by_key;
        by_key.reserve(result->size());
        for (const Stored& stored : *result)
            by_key.emplace(source_.key_of(stored), &stored);
        for (size_t i = 0; i < keys.size(); ++i) {
            Row& shown = read.rows[i];
            const auto found = by_key.find(keys[i]);
            if (found == by_key.end()) {
                // Gone between the listing and this read: shown as such, and no command acts on it.
                source_.show_text(shown, source_.gone_text);
                shown.gone = true;
                continue;
            }
            source_.fill_row(shown, *found->second);
        }
        return read;
    }

    void retry_pending_pages()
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
            retry_timer_.stop();
        // Told only now: the view reads rows again at once, which may add and drop pages.
        for (const auto& [first, last] : shown)
            source_.rows_changed(first, last);
    }

    QObject* owner_;
    const Source source_;
    std::vector<qint64> keys_;
    // By page number; the least recently used page goes first.
    mutable QCache<int, Page> pages_ { CACHED_PAGES };
    mutable int pages_read_ = 0;
    mutable bool failure_reported_ = false;
    mutable QTimer retry_timer_;
};
