#include "views/paper/progress.h"

#include "platform/runtime/runner.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <utility>

namespace printing
{

std::unique_ptr<QProgressDialog> progress_dialog(QWidget* parent, const QString& label, std::function<void()> cancel)
{
    auto progress = std::make_unique<QProgressDialog>(label, QStringLiteral("لغو"), 0, 0, parent);
    progress->setWindowTitle(QStringLiteral("چاپ"));
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    QProgressDialog* shown = progress.get();
    QObject::connect(shown, &QProgressDialog::canceled, shown, [cancel = std::move(cancel), shown]() {
        cancel();
        shown->setLabelText(QStringLiteral("در حال لغو…"));
    });
    return progress;
}

void run_beside(QWidget* parent, const QString& label, const std::function<void(const std::atomic<bool>*)>& work)
{
    QEventLoop loop;
    // Set on this thread when the work's end arrives here.
    bool done = false;
    // The work uses what the caller holds: it is joined below, before any of that goes.
    const runner::Job job = runner::start_job(&loop, [&work, &loop, &done](const runner::Context& context) {
        work(context.flag());
        context.post([&loop, &done]() {
            done = true;
            loop.quit();
        });
    });
    // Until the dialog shows, the window repaints but takes no input: nothing the user does meanwhile
    // can close what this work runs for. Input waits for the dialog, which then holds it off.
    QTimer show_dialog;
    show_dialog.setSingleShot(true);
    QObject::connect(&show_dialog, &QTimer::timeout, &loop, &QEventLoop::quit);
    show_dialog.start(SHOW_PROGRESS_AFTER_MS);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        // A cancel stops the work, whose outcome (cancelled) the caller still reads.
        const std::unique_ptr<QProgressDialog> progress = progress_dialog(parent, label, [job]() { job.stop(); });
        progress->show();
        loop.exec();
        progress->hide();
    }
    // The loop also ends when the program quits: the work stops then too.
    if (!done)
        job.stop();
    job.wait();
}

} // namespace printing
