#include "platform/desktop/desktop.h"

#include "platform/runtime/runner.h"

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
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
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
// The last signal caught, for a start-up that asks before the watch has read its byte.
volatile std::sig_atomic_t signal_caught = 0;
// How often the watch looks whether the program is ending while no signal comes.
constexpr int POLL_MS = 100;

sigset_t termination_set()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// What the watch on the runner and the event loop's thread agree on: whichever of a quit and a forced
// exit begins first, the other never runs beside it.
struct Watch {
    std::mutex mutex;
    std::condition_variable quit_began;
    bool quitting = false;
    bool forcing = false;
    std::function<void()> before_forced_exit;
    runner::Job job;
};
// Lives as long as the process: the watch may still use it while static objects go.
Watch* watch = nullptr;

void on_termination_signal(int number)
{
    // Only async-signal-safe work here: the watch does the rest.
    signal_caught = number;
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(signal_fds[0], &byte, 1);
}

// The next signal's number, or 0 once the job is cancelled: the program is ending.
int next_signal(const runner::Context& context)
{
    while (!context.cancelled()) {
        pollfd ready = { signal_fds[1], POLLIN, 0 };
        const int count = ::poll(&ready, 1, POLL_MS);
        if (count < 0 && errno != EINTR)
            return 0;
        char byte = 0;
        if (count > 0 && ::read(signal_fds[1], &byte, 1) == 1)
            return byte;
    }
    return 0;
}

void watch_signals(const runner::Context& context, QCoreApplication* app)
{
    if (next_signal(context) == 0)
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

} // namespace

void quit_on_termination_signals(QCoreApplication& app, std::function<void()> before_forced_exit)
{
    if (watch)
        return;
    const sigset_t set = termination_set();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_fds) != 0) {
        // Without the watch, a signal does what it does by default rather than wait for nothing.
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    watch = new Watch;
    watch->before_forced_exit = std::move(before_forced_exit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] {
        std::unique_lock lock(watch->mutex);
        if (watch->forcing) {
            // The process ends from the watch once its work is done; nothing runs beside it.
            lock.unlock();
            watch->job.wait();
            return;
        }
        watch->quitting = true;
        watch->quit_began.notify_all();
    });
    // On the runner, which cancels and joins it as the application goes.
    watch->job = runner::start_job(&app, [app = &app](const runner::Context& context) { watch_signals(context, app); });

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
    // One held since hold_termination_signals() reaches the handler before this returns.
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void hold_termination_signals()
{
    // Blocked, a signal stays pending in the kernel until this thread unblocks it. The threads started
    // from here on inherit the mask and keep it, so that it is always this one that takes the signal.
    const sigset_t set = termination_set();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool termination_requested()
{
    return signal_caught != 0;
}

void release_termination_signals()
{
    if (watch)
        return;
    // A pending one now does what it would have done: as a rule, end the process.
    const sigset_t set = termination_set();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
#else
void quit_on_termination_signals(QCoreApplication&, std::function<void()>) { }
void hold_termination_signals() { }
bool termination_requested()
{
    return false;
}
void release_termination_signals() { }
#endif

} // namespace desktop
