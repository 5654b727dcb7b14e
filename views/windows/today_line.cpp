/*
 * Keeps a label filled with today's counts. Showing or activating the watched window, or a
 * matching store change, calls refresh(), which counts on the runner and passes the result to
 * show_count(). Requests made during a count are folded into one more.
 */
#include "views/windows/today_line.h"

#include "app/store/changes.h"
#include "app/store/due_today.h"
#include "platform/calendar/jalali_date.h"

#include <QEvent>

TodayLine::TodayLine(QWidget* watched_window)
{
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("font-size:13px;\ncolor:#334E68;"));
    watched_window->installEventFilter(this);
    // A task made, done or followed up anywhere changes today's counts.
    connect(StoreChanges::instance(), &StoreChanges::changed, this, [this](const StoreChange& change) {
        if (change.kinds & (StoreChange::TASKS | StoreChange::FOLLOWUPS | StoreChange::WHOLE_FILE))
            refresh();
    });
}

TodayLine::~TodayLine()
{
    job_.cancel();
    job_.wait();
}

void TodayLine::refresh()
{
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    // Taken anew for each count, so a window left open past midnight moves to the new day at its
    // next refresh.
    const QString day = JalaliDate::today().to_text();
    job_ = runner::start(
        this,
        [day](const runner::Context& context) {
            // No wait on another program's lock: the line is left empty and read again on the next
            // activation.
            return count_due(day, LockWait::None, context.flag());
        },
        [this](const Result<DueCounts>& counted) { show_count(counted); });
}

void TodayLine::show_count(const Result<DueCounts>& counts)
{
    // Cleared before refresh() below, which would otherwise just set again_ and return, with no
    // count left to finish.
    running_ = false;
    if (again_) {
        again_ = false;
        // The older result is dropped unshown, and counted() waits for the newer one.
        refresh();
        return;
    }
    if (counts.ok())
        setText(due_line(*counts));
    else
        clear();
    Q_EMIT counted();
}

bool TodayLine::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
        refresh();
    return QLabel::eventFilter(watched, event);
}
