/*
 * Turns the busy flag into a delayed notice: a single-shot timer starts with the write, and its
 * timeout shows the label and busy cursor, so a write done in 100 ms shows neither.
 */
#include "forms/dialogs/background_write.h"

#include <QLabel>
#include <QWidget>

const QString BackgroundWrite::WAITING_TEXT
    = QStringLiteral("\u23F3 در انتظار پایگاه داده: برنامهٔ دیگری در آن می\u200Cنویسد. آنچه وارد کرده\u200Cاید "
                     "نگه داشته می\u200Cشود.");

BackgroundWrite::BackgroundWrite(QWidget* window)
    : QObject(window)
    , window_(window)
{
    waiting_label = new QLabel(WAITING_TEXT, window);
    waiting_label->setTextFormat(Qt::PlainText);
    waiting_label->setWordWrap(true);
    waiting_label->hide();
    waiting_.setSingleShot(true);
    waiting_.setInterval(WAITING_SHOWN_AFTER_MS);
    connect(&waiting_, &QTimer::timeout, this, [this] {
        waiting_label->show();
        window_->setCursor(Qt::BusyCursor);
    });
}

void BackgroundWrite::set_busy(bool busy)
{
    busy_ = busy;
    if (busy) {
        waiting_.start();
    } else {
        // A timer left running would show the notice after the write had ended.
        waiting_.stop();
        waiting_label->hide();
        window_->unsetCursor();
    }
    // Comes last, so slots see the new busy(); after a write they run before `done`.
    Q_EMIT busy_changed(busy);
}
