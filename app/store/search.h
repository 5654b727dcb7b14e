#pragma once

#include "app/store/connection.h"
#include "app/store/result.h"
#include "app/store/tasks.h"

#include <QString>

#include <atomic>
#include <functional>
#include <vector>

// Newest first; an empty search adds no condition, the status filter "همه" none either. The text is
// found in title, sender or description whichever way its Persian letters, digits, joiners and vowel
// marks were typed; "%" and "_" keep their LIKE meaning. A text without them, NUL included, is found
// as it is by a test whose time is linear in the texts' lengths; one with them, by a matcher whose time
// is at most their product, with NUL left out of the pattern as LIKE would have ended it there. Either
// stops soon after a cancellation, however long the text it is reading.
inline const QString FILTER_ALL = QStringLiteral("همه");
// The longest search text the browser's field takes: words and phrases, not documents.
inline constexpr int SEARCH_TEXT_MAX_LENGTH = 200;
Result<std::vector<TaskRow>> search_tasks(const QString& text, const QString& status_filter);
// How a search was answered.
enum class SearchPath {
    Matcher, // every task read: no text, a short one, or one with "%" or "_"
    Index, // the search index (search_index.h)
    MatcherIndexNotReady, // the index could have answered but is missing, stale, behind or being built
};
// Ids of the tasks the browser shows, newest first, under the same search and filter as search_tasks.
// A text of SEARCH_INDEX_MIN_LENGTH or more folded characters without "%" or "_" is looked up in the
// search index when it is ready, with the same answer. When *cancelled becomes true the statement stops
// and the result is Cancelled. `first_rows`, when given, may receive the first ids of the answer before
// the whole of it.
Result<void> search_task_ids(const QString& text, const QString& status_filter, std::vector<qint64>* ids,
    const std::atomic<bool>* cancelled = nullptr, SearchPath* path = nullptr,
    const std::function<void(const std::vector<qint64>&)>& first_rows = {});
// The list rows of these ids, on one short read connection, in no particular order; an id whose task no
// longer exists is simply absent. With LockWait::NoWait, Busy at once while another instance's lock
// keeps readers out.
Result<std::vector<TaskRow>> load_task_rows(
    const std::vector<qint64>& ids, DbSession::LockWait wait = DbSession::LockWait::Wait);
