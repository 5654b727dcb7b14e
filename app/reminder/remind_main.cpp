// vantorel-remind: started at login, it tells the desktop what is due today and leaves. No window, no
// options; a failure is one line on standard error and a non-zero status.

#include "app/reminder/reminder.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <QApplication>

#include <windows.h>
#else
#include <QCoreApplication>
#endif

#include <cstdio>

int main(int argc, char** argv)
{
#if defined(Q_OS_WIN)
    // The tray icon is a widget; the program still shows no window of its own.
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
#else
    QCoreApplication app(argc, argv);
#endif
    QCoreApplication::setApplicationName(QStringLiteral("vantorel-remind"));
    remind::Reminder reminder(remind::Settings::from_environment());
    const int status = reminder.send() ? reminder.wait_for_answer() : reminder.status();
    if (status != remind::DONE) {
        const QString line = QStringLiteral("vantorel-remind: %1\n").arg(reminder.reason());
        std::fputs(line.toUtf8().constData(), stderr);
#if defined(Q_OS_WIN)
        // A GUI program started at login has no console: the debugger's channel is where the
        // reason can still be read (DebugView, or Wine's trace).
        OutputDebugStringW(reinterpret_cast<const wchar_t*>(line.utf16()));
#endif
    }
    return status;
}
