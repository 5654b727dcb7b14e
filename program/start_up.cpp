#include "program/start_up.h"

#include "app/backups/backup.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/fonts.h"
#include "views/windows/ui_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>

namespace start_up
{

namespace
{

void report(const StepDone& step_done, const char* step)
{
    if (step_done)
        step_done(step);
}

// The style sheet must be valid UTF-8; a damaged file stops start-up rather than half-styling the windows.
bool read_style_sheet(const QString& path, QString* sheet, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("پروندهٔ ظاهر برنامه خوانده نشد.\ncannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    *sheet = decoder(file.readAll());
    if (decoder.hasError()) {
        *error = QStringLiteral("پروندهٔ ظاهر برنامه آسیب دیده است.\n%1 is not UTF-8 text").arg(path);
        return false;
    }
    return true;
}

// The icon in the sizes window systems ask for: handing them the full-size logo costs a visible
// part of start-up, converted and sent on every window's first show.
QIcon window_icon(const QString& path)
{
    constexpr int LARGEST = 128;
    const QImage logo = read_fitted_image(path, LARGEST);
    QIcon icon;
    if (logo.isNull())
        return icon;
    for (const int size : { 16, 24, 32, 48, 64 })
        icon.addPixmap(QPixmap::fromImage(logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    icon.addPixmap(QPixmap::fromImage(logo));
    return icon;
}

} // namespace

Result<void> prepare_storage(const StepDone& step_done)
{
    // The upgrade of a large file takes a while, and a session may end meanwhile. Each of its steps is
    // one transaction, so the file stays whole whatever happens; but a signal that ended the process
    // here would take the exit's backup with it. It is kept instead, and acted on once the event loop
    // runs: the quit then takes the backup of the upgraded file.
    desktop::hold_termination_signals();
    if (Result<void> located = init_data_locations(); !located)
        return located;
    report(step_done, "data locations");
    // Before anything may write: a database of a version this release does not know (a newer release's,
    // or a number another program set) is left exactly as it is, neither rolled back, replaced by the
    // seed nor upgraded.
    if (const FileSchema schema = read_file_schema(DB_FILE); schema.unknown_version())
        return StoreFailure::refused(unknown_version_text(schema.version)
            + QStringLiteral("\ndatabase %1").arg(QDir::toNativeSeparators(DB_FILE)));
    if (Result<void> seeded = init_database(); !seeded)
        return seeded;
    report(step_done, "database check");
    if (const Result<void> schema = create_database(); !schema) {
        if (schema.refused())
            return StoreFailure::refused(
                schema.error() + QStringLiteral("\ndatabase %1").arg(QDir::toNativeSeparators(DB_FILE)));
        return StoreFailure::failed(
            QStringLiteral("پایگاه داده آماده نشد؛ شاید پرونده آسیب دیده یا فقط\u200Cخواندنی است.\n"
                           "database %1: %2")
                .arg(QDir::toNativeSeparators(DB_FILE), schema.error()));
    }
    report(step_done, "schema step");
    return {};
}

bool configure_application(QApplication& app, QString* error, const StepDone& step_done)
{
    QApplication::setApplicationName(APP_NAME);
    // A session that ends does not wait for a busy window: the backup is then taken beside it.
    desktop::quit_on_termination_signals(app, &backup_on_quit);
    load_language_and_fonts(app, step_done);

    const QString icon_path = resource_path(QStringLiteral("assets/logo.jpg"));
    if (QFileInfo::exists(icon_path))
        QApplication::setWindowIcon(window_icon(icon_path));
    report(step_done, "window icon");

    const QString style_path = resource_path(QStringLiteral("styles/theme.qss"));
    if (QFileInfo::exists(style_path)) {
        QString sheet;
        if (!read_style_sheet(style_path, &sheet, error))
            return false;
        app.setStyleSheet(sheet);
    }
    report(step_done, "style sheet");
    return true;
}

bool load_language_and_fonts(QCoreApplication& app, const StepDone& step_done)
{
    const bool translated = desktop::load_persian_translation(app);
    report(step_done, "translation");
    load_application_fonts();
    report(step_done, "fonts");
    return translated;
}

std::unique_ptr<MainPage> build_home_window()
{
    auto home = std::make_unique<MainPage>();
    home->setWindowTitle(QStringLiteral("پیگیری کارها"));
    home->resize(900, 600);
    return home;
}

void open_asked_windows(MainPage& home, const QStringList& arguments)
{
    if (arguments.mid(1).contains(AGENDA_OPTION))
        home.open_agenda();
}

int fail(int& argc, char** argv, const QString& cause)
{
    std::fprintf(stderr, "vantorel: cannot start: %s\n", qUtf8Printable(cause));
    // Nothing is left to back up or finish: a session that ended meanwhile ends the process now, and
    // the box below does not outlast it.
    desktop::release_termination_signals();
    if (desktop::display_available()) {
        std::unique_ptr<QApplication> owned;
        if (!QCoreApplication::instance()) {
            owned = std::make_unique<QApplication>(argc, argv);
            desktop::load_persian_translation(*owned);
        }
        QMessageBox box(
            QMessageBox::Critical, QStringLiteral("خطا"), QStringLiteral("برنامه نمی\u200Cتواند اجرا شود.\n") + cause);
        // A path or a database message is text, never markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    return EXIT_FAILURE;
}

} // namespace start_up
