#include "views/lists/task_search.h"

#include "app/store/search.h"

#include <utility>

namespace
{

struct Found {
    Result<void> result;
    std::vector<qint64> ids;
    SearchPath path = SearchPath::Matcher;
};

} // namespace

TaskSearch::TaskSearch(QObject* parent)
    : QObject(parent)
{
}

TaskSearch::~TaskSearch()
{
    job_.cancel();
    job_.wait();
}

void TaskSearch::start(const QString& text, const QString& status_filter)
{
    // The search still running is of no use any more: its statement stops at once, and its result,
    // even one already on its way, is dropped.
    job_.cancel();
    busy_ = true;
    job_ = runner::start(
        this,
        [this, text, status_filter](const runner::Context& context) {
            Found found;
            found.result = search_task_ids(text, status_filter, &found.ids, context.flag(), &found.path,
                [this, &context](
                    const std::vector<qint64>& first) { context.post([this, first] { Q_EMIT first_rows(first); }); });
            return found;
        },
        [this](const Found& found) {
            if (found.result.cancelled())
                return;
            busy_ = false;
            if (found.path == SearchPath::MatcherIndexNotReady)
                Q_EMIT index_not_ready();
            Q_EMIT finished(found.result, found.ids);
        });
}

void TaskSearch::cancel()
{
    job_.cancel();
    busy_ = false;
}
