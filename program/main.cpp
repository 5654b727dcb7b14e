#include "app/backups/backup.h"
#include "platform/desktop/desktop.h"
#include "program/start_up.h"
#include "views/windows/ui_main.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (const Result<void> storage = start_up::prepare_storage(); !storage)
        return start_up::fail(argc, argv, storage.error());

    QApplication app(argc, argv);
    QString error;
    if (!start_up::configure_application(app, &error))
        return start_up::fail(argc, argv, error);

    // A session that ended during the upgrade quits as soon as the event loop runs: no window for it.
    std::unique_ptr<MainPage> home;
    if (!desktop::termination_requested()) {
        home = start_up::build_home_window();
        home->show();
        start_up::open_asked_windows(*home, QCoreApplication::arguments());
    }

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &backup_on_quit);
    return QApplication::exec();
}
