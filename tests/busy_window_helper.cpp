// The program's start-up, after which the window's thread is kept busy for two minutes without turning
// back to its event loop: what a termination signal does to a program whose window does not answer.
#include "app/backups/backup.h"
#include "program/start_up.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (const Result<void> storage = start_up::prepare_storage(); !storage)
        return start_up::fail(argc, argv, storage.error());
    QApplication app(argc, argv);
    QString error;
    if (!start_up::configure_application(app, &error))
        return start_up::fail(argc, argv, error);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &backup_on_quit);
    QTimer::singleShot(0, &app, [] {
        std::puts("busy");
        std::fflush(stdout);
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 120000) { }
    });
    return QApplication::exec();
}
