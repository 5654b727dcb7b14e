#include "app/backup.h"
#include "app/database.h"
#include "app/paths.h"
#include "platform/desktop.h"
#include "platform/fonts.h"
#include "views/ui_main.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Start-up failed: say why on standard error and, where someone can see it, in a message box.
int fail_start_up(int& argc, char** argv, const QString& cause)
{
    std::fprintf(stderr, "vantorel: cannot start: %s\n", qUtf8Printable(cause));
    if (desktop::display_available()) {
        std::unique_ptr<QApplication> owned;
        if (!QCoreApplication::instance()) {
            owned = std::make_unique<QApplication>(argc, argv);
            desktop::load_persian_translation(*owned);
        }
        QMessageBox::critical(nullptr, QStringLiteral("خطا"),
                              QStringLiteral("برنامه نمی‌تواند اجرا شود.\n") + cause);
    }
    return EXIT_FAILURE;
}

// The style sheet must be valid UTF-8; a damaged file stops start-up rather than half-styling the windows.
bool read_style_sheet(const QString& path, QString* sheet, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    *sheet = decoder(file.readAll());
    if (decoder.hasError()) {
        *error = QStringLiteral("%1 is not UTF-8 text").arg(path);
        return false;
    }
    return true;
}

// The icon in the sizes window systems ask for: handing them the full-size logo costs a visible
// part of start-up, converted and sent on every window's first show.
QIcon window_icon(const QString& path)
{
    const QPixmap logo(path);
    QIcon icon;
    if (logo.isNull())
        return icon;
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return icon;
}

} // namespace

int main(int argc, char** argv)
{
    QString error;
    if (!init_data_locations(&error) || !init_database(&error))
        return fail_start_up(argc, argv, error);
    if (!create_database(&error))
        return fail_start_up(argc, argv, QStringLiteral("database %1: %2").arg(DB_FILE, error));

    QApplication app(argc, argv);
    QApplication::setApplicationName(APP_NAME);
    desktop::load_persian_translation(app);
    load_application_fonts();
    desktop::quit_on_termination_signals(app);

    const QString icon_path = resource_path(QStringLiteral("assets/logo.jpg"));
    if (QFileInfo::exists(icon_path))
        QApplication::setWindowIcon(window_icon(icon_path));

    const QString style_path = resource_path(QStringLiteral("styles/theme.qss"));
    if (QFileInfo::exists(style_path)) {
        QString sheet;
        if (!read_style_sheet(style_path, &sheet, &error))
            return fail_start_up(argc, argv, error);
        app.setStyleSheet(sheet);
    }

    MainPage home;
    home.setWindowTitle(QStringLiteral("پیگیری کارها"));
    home.resize(900, 600);
    home.show();

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &backup_on_quit);
    return QApplication::exec();
}
