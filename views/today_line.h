#pragma once

#include <QLabel>

// The home window's line of today's counts. It reads them whenever its window is shown or becomes the
// active window again, so that the line is current whenever the user looks at it; a storage error leaves
// it empty rather than interrupting with a box.
class TodayLine final : public QLabel
{
    Q_OBJECT

public:
    explicit TodayLine(QWidget* watched_window);
    Q_DISABLE_COPY_MOVE(TodayLine)

    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
