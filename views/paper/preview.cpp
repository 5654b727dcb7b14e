#include "views/paper/preview.h"

#include "app/store/result.h"
#include "forms/dialogs/messages.h"
#include "forms/dialogs/save_dialog.h"
#include "views/paper/painting.h"
#include "views/paper/pdf_output.h"
#include "views/paper/progress.h"
#include "views/sheet/sheet.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEngine>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QTimer>
#include <QToolBar>

#include <memory>
#include <optional>

namespace printing
{

namespace
{

// Qt records a preview's pages on the window's thread, some 80 ms a page: 40 pages in one go stopped
// the window for seconds. The events go on between pages instead, and past a moment a progress dialog
// with a cancel shows over `parent`. False when the user cancelled.
bool paint_preview_in_steps(const PrintSheet& sheet, QPrinter* target, QWidget* parent)
{
    std::atomic<bool> cancelled { false };
    std::unique_ptr<QProgressDialog> progress;
    QElapsedTimer painting;
    painting.start();
    paint(sheet, target, nullptr, nullptr, [&]() {
        if (!progress && painting.elapsed() >= SHOW_PROGRESS_AFTER_MS) {
            progress = progress_dialog(
                parent, QStringLiteral("در حال آماده کردن پیش\u200Cنمایش…"), [&cancelled]() { cancelled.store(true); });
            progress->show();
        }
        // As in run_beside: until the dialog shows, the windows repaint but take no input; then the
        // dialog holds input off every other window, the preview's own included.
        QCoreApplication::processEvents(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        return !cancelled.load();
    });
    return !cancelled.load();
}

} // namespace

void show_preview(QWidget* parent, const Build& build, const QString& pdf_name, const QString& title)
{
    PrintSheet sheet;
    Result<void> result;
    run_beside(parent, QStringLiteral("در حال آماده کردن چاپ…"),
        [&](const std::atomic<bool>* cancelled) { result = build(&sheet, cancelled); });
    if (result.cancelled())
        return;
    if (result.missing()) {
        messages::show_missing_task(parent);
        return;
    }
    if (!result.ok()) {
        messages::show_storage_error(parent, result.error());
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    set_up_pages(&printer);
    printer.setDocName(title);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("پیش\u200Cنمایش چاپ"));
    preview.setLayoutDirection(Qt::RightToLeft);
    preview.resize(900, 900);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
        // Printing from the preview goes to the printer in one go, as it always has; only the preview's
        // recording of its pages is painted in steps.
        if (!target->paintEngine() || target->paintEngine()->type() != QPaintEngine::Picture) {
            paint(sheet, target);
            return;
        }
        // The preview is painted again when its paper is changed. The painting frees the pages shown
        // as it begins, so they are kept off the screen until the new ones are in.
        auto* pages = preview.findChild<QPrintPreviewWidget*>();
        const bool shown = preview.isVisible();
        if (shown && pages)
            pages->hide();
        if (paint_preview_in_steps(sheet, target, shown ? static_cast<QWidget*>(&preview) : parent)) {
            if (shown && pages)
                QTimer::singleShot(0, pages, &QWidget::show);
            return;
        }
        // Cancelled: the dialog is on its way to the screen (Qt paints the first preview before it shows
        // the dialog), and only its own loop can close it. It closes from there, and what was painted
        // never shows.
        if (!shown)
            preview.setAttribute(Qt::WA_DontShowOnScreen);
        QTimer::singleShot(0, &preview, &QDialog::reject);
    });
    // Saving a PDF sits in the preview's own toolbar, beside printing.
    if (auto* toolbar = preview.findChild<QToolBar*>()) {
        // First in the bar, where a narrow window does not fold it away.
        auto* save = new QAction(QStringLiteral("ذخیره PDF"), toolbar);
        toolbar->insertAction(toolbar->actions().value(0), save);
        save->setToolTip(QStringLiteral("ذخیره به صورت PDF"));
        // The preview and the sheet live on this function's stack for as long as the preview, the
        // connection's context, is open.
        QObject::connect(save, &QAction::triggered, &preview, [shown = &preview, painted = &sheet, pdf_name, title]() {
            const std::optional<QString> path
                = save_dialog::choose_file(shown, QStringLiteral("ذخیره PDF"), pdf_name, QStringLiteral("PDF (*.pdf)"));
            if (!path)
                return;
            QString error;
            bool saved = false;
            bool cancelled_by_user = false;
            run_beside(shown, QStringLiteral("در حال نوشتن PDF…"), [&](const std::atomic<bool>* cancelled) {
                saved = save_pdf(*painted, *path, title, &error, cancelled);
                cancelled_by_user = !saved && cancelled->load();
            });
            if (cancelled_by_user)
                messages::inform(
                    shown, QStringLiteral("ذخیره PDF"), QStringLiteral("ذخیرهٔ PDF لغو شد و فایلی نوشته نشد."));
            else if (saved)
                messages::inform(shown, QStringLiteral("ذخیره شد"),
                    QStringLiteral("فایل PDF ذخیره شد:\n") + QDir::toNativeSeparators(*path));
            else
                messages::warn(shown, QStringLiteral("خطا"),
                    QStringLiteral("فایل PDF ذخیره نشد و چیزی از آن بر جا نماند.\n") + error);
        });
    }
    preview.exec();
}

} // namespace printing
