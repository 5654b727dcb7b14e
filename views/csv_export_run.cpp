/*
 * Writes the filtered task list to a CSV file on a worker thread while the window stays
 * responsive. The calling thread runs its own event loop until the worker ends, and a timer copies
 * two atomic counters into the progress dialog. Cancelling only raises a flag, so the outcome is
 * read from the worker's result after the join.
 */
#include "views/csv_export_run.h"

#include "app/csv_export.h"
#include "forms/messages.h"
#include "platform/jalali_date.h"
#include "views/print_sheet.h"

#include <QDir>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace csv_export_run
{

namespace
{

// A quick export finishes before any dialog flashes up.
constexpr int SHOW_PROGRESS_AFTER_MS = 400;
constexpr int POLL_MS = 50;

} // namespace

QString suggested_name()
{
    // Slashes would split the name into folders: 1403/05/12 gives tasks_1403-05-12.csv.
    return QStringLiteral("tasks_") + JalaliDate::today().to_text().replace(QLatin1Char('/'), QLatin1Char('-'))
        + QStringLiteral(".csv");
}

void export_list(QWidget* parent, const QString& search_text, const QString& status_filter)
{
    const std::optional<QString> path = printing::choose_save_file(
        parent, QStringLiteral("خروجی CSV"), suggested_name(), QStringLiteral("CSV (*.csv)"));
    if (path)
        export_to(parent, search_text, status_filter, *path);
}

StoreResult export_to(QWidget* parent, const QString& search_text, const QString& status_filter, const QString& path)
{
    // Shared with the worker, which may outlive a dialog closed under it only by moments: it is joined below.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto written = std::make_shared<std::atomic<qint64>>(0);
    // -1 until the first report, so the timer does not divide by a total not yet known.
    auto total = std::make_shared<std::atomic<qint64>>(-1);
    StoreResult result;
    // Texts and counters are captured by value, result by reference: the worker is joined before
    // result is read or goes out of scope.
    std::unique_ptr<QThread> worker(QThread::create([=, &result]() {
        result = export_tasks_csv(search_text, status_filter, path, cancelled.get(), [=](qint64 done, qint64 all) {
            written->store(done);
            total->store(all);
        });
    }));

    QProgressDialog progress(parent);
    progress.setWindowTitle(QStringLiteral("خروجی CSV"));
    progress.setLabelText(QStringLiteral("در حال نوشتن فهرست کارها در فایل…"));
    progress.setCancelButtonText(QStringLiteral("لغو"));
    progress.setWindowModality(Qt::WindowModal);
    // Otherwise reaching the maximum would reset and hide the dialog while the worker still runs.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(SHOW_PROGRESS_AFTER_MS);
    progress.setRange(0, 0);
    progress.setValue(0);
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [cancelled]() { cancelled->store(true); });

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &progress, [&]() {
        const qint64 all = total->load();
        if (all > 0) {
            progress.setRange(0, 1000);
            // Scaled to thousandths in 64 bits, so large counts still fit the dialog's int: 250 of
            // 2000 gives 125.
            progress.setValue(int(written->load() * 1000 / all));
        } else {
            // Still searching: the dialog appears after its delay all the same.
            progress.setValue(0);
        }
    });
    QEventLoop loop;
    // The quit is queued to this thread, so a worker that ends before exec() still ends the loop.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    poll.start(POLL_MS);
    worker->start();
    loop.exec();
    // finished is emitted just before the thread ends, so the join must come before result is
    // read.
    worker->wait();
    poll.stop();
    progress.reset();
    // With auto-close off, reset() does not hide the dialog.
    progress.hide();

    const QString shown_path = QDir::toNativeSeparators(path);
    if (result.ok())
        messages::inform(parent, QStringLiteral("خروجی CSV"),
            QStringLiteral("%1 کار در این فایل ذخیره شد:\n").arg(written->load()) + shown_path);
    else if (result.cancelled())
        messages::inform(parent, QStringLiteral("خروجی CSV"), QStringLiteral("خروجی لغو شد و فایلی نوشته نشد."));
    else
        messages::warn(parent, QStringLiteral("خطا"),
            QStringLiteral("فایل CSV نوشته نشد و چیزی از آن بر جا نماند.\n") + shown_path + QLatin1Char('\n')
                + result.error);
    return result;
}

} // namespace csv_export_run
