#include "views/today_line.h"

#include "app/due_today.h"
#include "platform/jalali_date.h"

#include <QEvent>

TodayLine::TodayLine(QWidget* watched_window)
{
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("font-size:13px;\ncolor:#334E68;"));
    watched_window->installEventFilter(this);
}

TodayLine::~TodayLine()
{
    cancelled_ = true;
    if (worker_.joinable())
        worker_.join();
}

void TodayLine::refresh()
{
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    // The last thread has delivered its count and is at its end.
    if (worker_.joinable())
        worker_.join();
    const QString day = JalaliDate::today().to_text();
    worker_ = std::thread([this, day]() {
        DueCounts counts;
        // No wait on another program's lock: the line is left empty and read again on the next
        // activation.
        const StoreResult result = count_due(day, &counts, LockWait::None, &cancelled_);
        // Queued to this object: if it is gone first, the call goes with it.
        QMetaObject::invokeMethod(
            this, [this, result, counts]() { show_count(result, counts); }, Qt::QueuedConnection);
    });
}

void TodayLine::show_count(const StoreResult& result, const DueCounts& counts)
{
    running_ = false;
    if (again_) {
        again_ = false;
        refresh();
        return;
    }
    if (result.ok())
        setText(due_line(counts));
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
