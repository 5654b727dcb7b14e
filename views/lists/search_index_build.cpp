#include "views/lists/search_index_build.h"

#include "app/store/search_index.h"

SearchIndexBuild::SearchIndexBuild(QObject* parent)
    : QObject(parent)
{
}

SearchIndexBuild::~SearchIndexBuild()
{
    job_.cancel();
    job_.wait();
}

void SearchIndexBuild::start()
{
    if (running_)
        return;
    running_ = true;
    job_ = runner::start(
        this,
        [this](const runner::Context& context) {
            // Posted, not emitted: this object lives on the GUI thread, and the call runs there only
            // while it does.
            return search_index::bring_up_to_date(context.flag(), [this, &context](const search_index::Progress& p) {
                context.post([this, p] { Q_EMIT progress(p.done, p.total); });
            });
        },
        [this](const Result<void>& result) {
            running_ = false;
            Q_EMIT finished(result);
        });
}

void SearchIndexBuild::cancel()
{
    job_.cancel();
    running_ = false;
}
