#include "app/store/search.h"

#include "app/store/search_index.h"
#include "app/store/text_fold.h"

#include <sqlite3.h>

#include <algorithm>

namespace
{

const QString TASK_ROWS = QStringLiteral("SELECT ") + QLatin1String(TASK_ROW_COLUMNS) + QStringLiteral(" FROM tasks");

// The condition both searches share: one place decides what a search finds.
struct SearchCondition {
    QString where;
    QVariantList binds;
};

bool has_wildcard(const QString& text)
{
    return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_'));
}

SearchCondition search_condition(const QString& text, const QString& status_filter)
{
    SearchCondition condition { QStringLiteral(" WHERE 1=1"), {} };
    if (!text.isEmpty() && !has_wildcard(text)) {
        // A plain text: a linear substring test on both sides folded. LIKE would backtrack through
        // a long description for each position of a long text, inside one call that no progress
        // handler interrupts, and stops at a NUL in the searched text.
        const QString contains = QString::fromLatin1(SEARCH_CONTAINS_FUNCTION);
        condition.binds << fold_search_text(text);
        condition.where
            += QStringLiteral(" AND (%1(title, ?1) OR %1(sender, ?1) OR %1(description, ?1))").arg(contains);
    } else if (!text.isEmpty()) {
        // "%" and "_" typed by the user keep their LIKE meaning; the text is still only ever a bound
        // value. Both sides are folded, so every spelling of a word finds the others, and ASCII case
        // is ignored as LIKE ignores it. Our own matcher, not LIKE: its time is bounded by the product
        // of the two lengths, and it looks at the cancellation flag inside one long description,
        // where no progress handler runs. A NUL would end a LIKE pattern there: it is left out.
        QString pattern = text;
        pattern.remove(QChar(u'\0'));
        const QString like = QString::fromLatin1(SEARCH_LIKE_FUNCTION);
        condition.binds << QString(QLatin1Char('%') + fold_search_text(pattern) + QLatin1Char('%'));
        const QString folded_param = QStringLiteral("?%1").arg(condition.binds.size());
        QString any
            = QStringLiteral("%1(title, %2, 1) OR %1(sender, %2, 1) OR %1(description, %2, 1)").arg(like, folded_param);
        // The fold drops some characters, and a "_" that matched one of them in the stored text has
        // nothing left to match once both sides are folded: the plain comparison still finds those.
        if (pattern.contains(QLatin1Char('_'))) {
            condition.binds << QString(QLatin1Char('%') + pattern + QLatin1Char('%'));
            const QString plain_param = QStringLiteral("?%1").arg(condition.binds.size());
            any += QStringLiteral(" OR %1(title, %2, 0) OR %1(sender, %2, 0) OR %1(description, %2, 0)")
                       .arg(like, plain_param);
        }
        condition.where += QStringLiteral(" AND (") + any + QLatin1Char(')');
    }
    if (status_filter != FILTER_ALL) {
        condition.binds << status_filter;
        condition.where += QStringLiteral(" AND status = ?%1").arg(condition.binds.size());
    }
    return condition;
}

} // namespace

Result<std::vector<TaskRow>> search_tasks(const QString& text, const QString& status_filter)
{
    std::vector<TaskRow> rows;
    const SearchCondition condition = search_condition(text, status_filter);
    DbSession session(DbSession::Mode::Read);
    const bool ok = session.query(TASK_ROWS + condition.where + QStringLiteral(" ORDER BY id DESC"), condition.binds,
        [&rows](const DbRow& r) { rows.push_back(read_task_row(r)); });
    if (!ok)
        return StoreFailure::failed(session.error());
    return rows;
}

Result<void> search_task_ids(const QString& text, const QString& status_filter, std::vector<qint64>* ids,
    const std::atomic<bool>* cancelled, SearchPath* path,
    const std::function<void(const std::vector<qint64>&)>& first_rows)
{
    ids->clear();
    if (path)
        *path = SearchPath::Matcher;
    if (cancelled && cancelled->load())
        return StoreFailure::cancelled();
    const QByteArray needle = text.isEmpty() || has_wildcard(text) ? QByteArray() : search_index_needle(text);
    if (!needle.isEmpty()) {
        const std::optional<QString> status
            = status_filter == FILTER_ALL ? std::nullopt : std::optional<QString>(status_filter);
        switch (search_index::find_ids(needle, status, ids, cancelled, first_rows)) {
        case search_index::Lookup::Found:
            if (path)
                *path = SearchPath::Index;
            return {};
        case search_index::Lookup::Cancelled:
            ids->clear();
            return StoreFailure::cancelled();
        case search_index::Lookup::Unusable:
            ids->clear();
            if (path)
                *path = SearchPath::MatcherIndexNotReady;
            break;
        }
    }
    const SearchCondition condition = search_condition(text, status_filter);
    DbSession session(DbSession::Mode::Read);
    session.set_cancellation(cancelled);
    const bool ok
        = session.query(QStringLiteral("SELECT id FROM tasks") + condition.where + QStringLiteral(" ORDER BY id DESC"),
            condition.binds, [ids](const DbRow& r) { ids->push_back(r.integer(0)); });
    if (!ok) {
        ids->clear();
        return session.cancelled() ? StoreFailure::cancelled() : StoreFailure::failed(session.error());
    }
    return {};
}

Result<std::vector<TaskRow>> load_task_rows(const std::vector<qint64>& ids, DbSession::LockWait wait)
{
    std::vector<TaskRow> rows;
    if (ids.empty())
        return rows;
    // Well under SQLite's limit on bound values per statement.
    constexpr std::size_t CHUNK = 500;
    DbSession session(DbSession::Mode::Read, wait);
    if (!session.is_open() && session.error_code() == SQLITE_BUSY)
        return StoreFailure::busy();
    for (std::size_t first = 0; first < ids.size(); first += CHUNK) {
        const std::size_t count = std::min(CHUNK, ids.size() - first);
        QString marks;
        QVariantList binds;
        binds.reserve(qsizetype(count));
        for (std::size_t i = 0; i < count; ++i) {
            marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
            binds << ids[first + i];
        }
        if (!session.query(TASK_ROWS + QStringLiteral(" WHERE id IN (") + marks + QLatin1Char(')'), binds,
                [&rows](const DbRow& r) { rows.push_back(read_task_row(r)); })) {
            if (session.error_code() == SQLITE_BUSY)
                return StoreFailure::busy();
            return StoreFailure::failed(session.error());
        }
    }
    return rows;
}
