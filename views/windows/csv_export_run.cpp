#include "views/windows/csv_export_run.h"

#include "app/export/csv_export.h"
#include "forms/dialogs/messages.h"
#include "forms/dialogs/save_dialog.h"
#include "platform/calendar/jalali_date.h"
#include "platform/runtime/runner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <utility>

namespace csv_export_run
{

namespace
{

// A quick export finishes before any dialog flashes up.
constexpr int SHOW_PROGRESS_AFTER_MS = 400;
// Progress reaches the dialog at most this often, however fast the rows are written.
constexpr int PROGRESS_EVERY_MS = 50;

} // namespace

QString suggested_name()
{
    return QStringLiteral("tasks_") + JalaliDate::today().to_text().replace(QLatin1Char('/'), QLatin1Char('-'))
        + QStringLiteral(".csv");
}

void export_list(QWidget* parent, const QString& search_text, const QString& status_filter)
{
    const std::optional<QString> path = save_dialog::choose_file(
        parent, QStringLiteral("خروجی CSV"), suggested_name(), QStringLiteral("CSV (*.csv)"));
    // The outcome has been told to the user in a box; nobody else waits for it here.
    if (path)
        static_cast<void>(export_to(parent, search_text, status_filter, *path));
}

Result<void> export_to(QWidget* parent, const QString& search_text, const QString& status_filter, const QString& path)
{
    QProgressDialog progress(parent);
    progress.setWindowTitle(QStringLiteral("خروجی CSV"));
    progress.setLabelText(QStringLiteral("در حال نوشتن فهرست کارها در فایل…"));
    progress.setCancelButtonText(QStringLiteral("لغو"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(SHOW_PROGRESS_AFTER_MS);
    progress.setRange(0, 0);
    progress.setValue(0);
    // Still searching: the dialog appears after its delay all the same.
    QTimer still_searching;
    QObject::connect(&still_searching, &QTimer::timeout, &progress, [&progress]() {
        if (progress.maximum() == 0)
            progress.setValue(0);
    });
    still_searching.start(SHOW_PROGRESS_AFTER_MS);

    Result<void> result;
    qint64 written = 0;
    QEventLoop loop;
    const runner::Job job = runner::start(
        &progress,
        [search_text, status_filter, path, shown = &progress](const runner::Context& context) {
            QElapsedTimer since_shown;
            since_shown.start();
            qint64 rows = 0;
            const Result<void> outcome
                = export_tasks_csv(search_text, status_filter, path, context.flag(), [&](qint64 done, qint64 all) {
                      rows = done;
                      if (all <= 0 || since_shown.elapsed() < PROGRESS_EVERY_MS)
                          return;
                      since_shown.restart();
                      // Runs only while the dialog, the job's receiver, lives.
                      context.post([shown, done, all]() {
                          shown->setRange(0, 1000);
                          shown->setValue(int(done * 1000 / all));
                      });
                  });
            return std::make_pair(outcome, rows);
        },
        [&](const std::pair<Result<void>, qint64>& outcome) {
            result = outcome.first;
            written = outcome.second;
            loop.quit();
        });
    // A cancel stops the export, whose outcome still comes: cancelled, with its file removed.
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [job]() { job.stop(); });
    loop.exec();
    still_searching.stop();
    progress.reset();
    progress.hide();

    const QString shown_path = QDir::toNativeSeparators(path);
    if (result.ok())
        messages::inform(parent, QStringLiteral("خروجی CSV"),
            QStringLiteral("%1 کار در این فایل ذخیره شد:\n").arg(written) + shown_path);
    else if (result.cancelled())
        messages::inform(parent, QStringLiteral("خروجی CSV"), QStringLiteral("خروجی لغو شد و فایلی نوشته نشد."));
    else
        messages::warn(parent, QStringLiteral("خطا"),
            QStringLiteral("فایل CSV نوشته نشد و چیزی از آن بر جا نماند.\n") + shown_path + QLatin1Char('\n')
                + result.error());
    return result;
}

} // namespace csv_export_run
