#include "platform/desktop.h"

#include "app/database.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <QUrl>

#include <cstdio>

#if defined(Q_OS_UNIX)
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace desktop {

const QString STORAGE_ERROR_TEXT = QStringLiteral("خطا در دسترسی به پایگاه داده");

bool load_persian_translation(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_fa"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || translator->load(QStringLiteral("qtbase_fa"), QCoreApplication::applicationDirPath() + QStringLiteral("/translations"))) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

void show_storage_error(QWidget* parent, const QString& database_message)
{
    std::fprintf(stderr, "vantorel: database error: %s\n", qUtf8Printable(database_message));
    QMessageBox::warning(parent, QStringLiteral("خطا"), STORAGE_ERROR_TEXT + QStringLiteral(":\n") + database_message);
}

void show_missing_task(QWidget* parent)
{
    QMessageBox::warning(parent, QStringLiteral("خطا"), QStringLiteral("این کار دیگر وجود ندارد"));
}

bool report_task_write(QWidget* parent, const StoreResult& result)
{
    if (result.failed())
        show_storage_error(parent, result.error);
    else if (result.missing())
        show_missing_task(parent);
    return result.ok();
}

void open_with_associated_application(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool display_available()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    if (!platform.isEmpty())
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

#if defined(Q_OS_UNIX)
namespace {

int signal_fds[2] = {-1, -1};

void on_termination_signal(int)
{
    // Only async-signal-safe work here: wake the event loop, which quits from its own thread.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signal_fds[0], &byte, 1);
}

} // namespace

void quit_on_termination_signals(QCoreApplication& app)
{
    if (signal_fds[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_fds) != 0)
        return;
    auto* notifier = new QSocketNotifier(signal_fds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signal_fds[1], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
#else
void quit_on_termination_signals(QCoreApplication&) {}
#endif

} // namespace desktop
