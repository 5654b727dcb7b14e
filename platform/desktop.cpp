#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSet>
#include <QTranslator>
#include <QUrl>

#if defined(Q_OS_UNIX)
#include <QSocketNotifier>

#include <csignal>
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
    // A closed terminal or an ended remote session hangs up: the user's data deserves the same backup.
    // Started under nohup, the hang-up stays ignored as asked.
    struct sigaction hang_up = {};
    if (::sigaction(SIGHUP, nullptr, &hang_up) == 0 && hang_up.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
}
#else
void quit_on_termination_signals(QCoreApplication&) { }
#endif

} // namespace desktop
