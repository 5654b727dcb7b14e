#pragma once

#include "platform/runtime/runner.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <utility>

class QLabel;
class QWidget;

// A write to the store beside a window: the GUI thread never waits on it, nor on another program's lock
// it waits for. While one is on its way the window takes no second one, so a second click writes nothing
// twice; after a moment the window says that it is waiting. What the user typed stays in the window
// until the write has landed, or has failed and said why.
class BackgroundWrite final : public QObject
{
    Q_OBJECT

public:
    // Quicker than this, a write shows nothing of its waiting.
    static constexpr int WAITING_SHOWN_AFTER_MS = 400;
    static const QString WAITING_TEXT;

    // Owned by `window`, whose cursor it sets while it waits; the window puts `waiting_label` where it
    // shows its state.
    explicit BackgroundWrite(QWidget* window);
    Q_DISABLE_COPY_MOVE(BackgroundWrite)

    bool busy() const { return busy_; }

    // Runs `work` on the runner; `done` gets what it returns on the window's thread, while the window
    // lives. False, with nothing run, while another write of this window is on its way. A window that
    // closes meanwhile does not stop the write: it lands, and the store announces it.
    template <typename Work, typename Done> bool start(Work work, Done done)
    {
        if (busy_)
            return false;
        set_busy(true);
        runner::start(
            this, [work = std::move(work)](const runner::Context&) mutable { return work(); },
            [this, done = std::move(done)](auto result) mutable {
                set_busy(false);
                done(std::move(result));
            });
        return true;
    }

    QLabel* waiting_label = nullptr;

Q_SIGNALS:
    void busy_changed(bool busy);

private:
    void set_busy(bool busy);

    QWidget* window_;
    QTimer waiting_;
    bool busy_ = false;
};
