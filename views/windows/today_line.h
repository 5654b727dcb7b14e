#pragma once

#include "platform/runtime/runner.h"

#include <QLabel>

struct DueCounts;
template <typename T> class Result;

// The home window's line of today's counts. It reads them whenever its window is shown or becomes the
// active window again, so that the line is current whenever the user looks at it; a storage error leaves
// it empty rather than interrupting with a box.
//
// The count reads every open task, so it runs on the runner: the window never waits for it,
// however many tasks there are. One count runs at a time; asked again meanwhile, the line counts once
// more when it is done.
class TodayLine final : public QLabel
{
    Q_OBJECT

public:
    explicit TodayLine(QWidget* watched_window);
    // Stops a running count and waits for it, which the cancellation ends within a few steps.
    ~TodayLine() override;
    Q_DISABLE_COPY_MOVE(TodayLine)

    void refresh();
    // A count is running or asked for.
    bool counting() const { return running_; }

Q_SIGNALS:
    // The line shows the newest count, or nothing when it failed.
    void counted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_count(const Result<DueCounts>& counts);

    runner::Job job_;
    bool running_ = false;
    bool again_ = false;
};
