#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSet>
#include <QTranslator>
#include <QUrl>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#endif

namespace desktop
{

namespace
{

// Extensions whose files a desktop runs instead of showing: Windows executables, installers,
// scripts and shortcuts, Java archives, and the POSIX scripts, images and launchers.
const QSet<QString> PROGRAM_EXTENSIONS = { QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"),
    QStringLiteral("cmd"), QStringLiteral("lnk"), QStringLiteral("msi"), QStringLiteral("msp"), QStringLiteral("mst"),
    QStringLiteral("ps1"), QStringLiteral("psm1"), QStringLiteral("psd1"), QStringLiteral("vbs"), QStringLiteral("vbe"),
    QStringLiteral("js"), QStringLiteral("jse"), QStringLiteral("wsf"), QStringLiteral("wsh"), QStringLiteral("wsc"),
    QStringLiteral("scr"), QStringLiteral("pif"), QStringLiteral("cpl"), QStringLiteral("hta"), QStringLiteral("msc"),
    QStringLiteral("reg"), QStringLiteral("inf"), QStringLiteral("scf"), QStringLiteral("url"),
    QStringLiteral("application"), QStringLiteral("appref-ms"), QStringLiteral("gadget"), QStringLiteral("msh"),
    QStringLiteral("jar"), QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("zsh"), QStringLiteral("csh"),
    QStringLiteral("ksh"), QStringLiteral("run"), QStringLiteral("bin"), QStringLiteral("appimage"),
    QStringLiteral("desktop"), QStringLiteral("py"), QStringLiteral("pyw"), QStringLiteral("pl"), QStringLiteral("rb"),
    QStringLiteral("command"), QStringLiteral("app") };

} // namespace

bool load_persian_translation(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_fa"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || translator->load(
            QStringLiteral("qtbase_fa"), QCoreApplication::applicationDirPath() + QStringLiteral("/translations"))) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

void open_with_associated_application(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool runs_as_program(const QString& path)
{
    const QFileInfo info(path);
    // Windows ignores trailing dots and spaces: "setup.exe." runs as "setup.exe".
    QString name = info.fileName();
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && PROGRAM_EXTENSIONS.contains(name.mid(dot + 1).toLower()))
        return true;
#if defined(Q_OS_UNIX)
    if (info.isFile() && info.isExecutable())
        return true;
#endif
    return false;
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
namespace
{

int signal_fds[2] = { -1, -1 };

// What the watching thread and the event loop's thread agree on: whichever of a quit and a forced exit
// begins first, the other never runs beside it.
struct Watch {
    std::mutex mutex;
    std::condition_variable quit_began;
    bool quitting = false;
    bool forcing = false;
    std::function<void()> before_forced_exit;
    std::thread thread;
};
// Lives as long as the process: the watching thread may still use it while static objects go.
Watch* watch = nullptr;

void on_termination_signal(int number)
{
    // Only async-signal-safe work here: the watching thread does the rest.
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(signal_fds[0], &byte, 1);
}

void watch_signals(QCoreApplication* app)
{
    char byte = 0;
    for (;;) {
        const auto got = ::read(signal_fds[1], &byte, 1);
        if (got == 1)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        return;
    }
    // Zero: the application is going and asks the thread to end.
    if (byte == 0)
        return;
    QMetaObject::invokeMethod(
        app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    {
        std::unique_lock lock(watch->mutex);
        if (watch->quit_began.wait_for(lock, std::chrono::milliseconds(FORCED_QUIT_MS), [] { return watch->quitting; }))
            return;
        watch->forcing = true;
    }
    if (watch->before_forced_exit)
        watch->before_forced_exit();
    std::fflush(stderr);
    std::_Exit(EXIT_SUCCESS);
}

void stop_watching()
{
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(signal_fds[0], &byte, 1);
    if (watch->thread.joinable())
        watch->thread.join();
}

} // namespace

void quit_on_termination_signals(QCoreApplication& app, std::function<void()> before_forced_exit)
{
    if (watch || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_fds) != 0)
        return;
    watch = new Watch;
    watch->before_forced_exit = std::move(before_forced_exit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] {
        std::unique_lock lock(watch->mutex);
        if (watch->forcing) {
            // The process ends from the watching thread once its work is done; nothing runs beside it.
            lock.unlock();
            watch->thread.join();
            return;
        }
        watch->quitting = true;
        watch->quit_began.notify_all();
    });
    qAddPostRoutine(&stop_watching);
    watch->thread = std::thread(&watch_signals, &app);

    struct sigaction action = {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A closed terminal or an ended remote session hangs up: the user's data deserves the same backup.
    // Started under nohup, the hang-up stays ignored as asked.
    struct sigaction hang_up = {};
    if (::sigaction(SIGHUP, nullptr, &hang_up) == 0 && hang_up.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
}
#else
void quit_on_termination_signals(QCoreApplication&, std::function<void()>) { }
#endif

} // namespace desktop
