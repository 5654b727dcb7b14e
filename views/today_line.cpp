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

void TodayLine::refresh()
{
    DueCounts counts;
    // No wait on another program's lock: the line is left empty and read again on the next activation.
    if (count_due(JalaliDate::today().to_text(), &counts, LockWait::None).ok())
        setText(due_line(counts));
    else
        clear();
}

bool TodayLine::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
        refresh();
    return QLabel::eventFilter(watched, event);
}
