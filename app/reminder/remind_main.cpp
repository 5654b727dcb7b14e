// vantorel-remind: started at login, it tells the desktop what is due today and leaves. No window, no
// options; a failure is one line on standard error and a non-zero status.

#include "app/reminder/reminder.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantorel-remind"));
    remind::Reminder reminder(remind::Settings::from_environment());
    const int status = reminder.send() ? reminder.wait_for_answer() : reminder.status();
    if (status != remind::DONE)
        std::fprintf(stderr, "vantorel-remind: %s\n", qUtf8Printable(reminder.reason()));
    return status;
}
