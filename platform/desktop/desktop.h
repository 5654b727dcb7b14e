#pragma once

#include <QString>

#include <functional>

class QCoreApplication;

// Desktop services: language, the file associations, the display and the signals that end a session.
namespace desktop
{

// Loads Qt's own Persian translation. Its layout marker turns the application right to left,
// so standard dialogs and message boxes read the same way as our windows.
bool load_persian_translation(QCoreApplication& app);

// Opens a local file with the application associated with its type. Failure is not reported.
void open_with_associated_application(const QString& path);

// True when opening the file would run it as a program rather than show a document: by its
// extension (executables, installers, scripts, shortcuts, .desktop files) on every system, and on
// POSIX also by its executable bit.
bool runs_as_program(const QString& path);

// True when someone can see a window: a real display, not the offscreen or minimal platform.
bool display_available();

// On POSIX, SIGTERM, SIGINT and SIGHUP quit the application through its event loop, so that the
// backup taken at quit runs when a desktop session or its terminal ends. Does nothing elsewhere.
// When the event loop has not begun to quit within FORCED_QUIT_MS (its thread busy with something
// long), `before_forced_exit` runs on the runner job that watches the signals, and the process then ends
// with status 0 without waiting for the busy thread: a session that ends does not wait, and would kill
// the program without its backup. Called before anything else connects to aboutToQuit, so that an
// ordinary quit that comes late waits for the forced exit instead of running beside it.
// An X server that goes away is not one of them: Qt's platform plugin then ends the process itself,
// outside the event loop, and a backup started from there could meet Qt half torn down. Every write
// is committed when it is made, so nothing is lost; the next ordinary quit takes the backup.
// A signal held since hold_termination_signals() is taken now, as if it came now.
inline constexpr int FORCED_QUIT_MS = 1500;
void quit_on_termination_signals(QCoreApplication& app, std::function<void()> before_forced_exit = {});

// For work before the application object exists that a signal must not cut short (the schema's upgrade:
// the process would end without the backup taken at quit). Called on the thread that later calls
// quit_on_termination_signals(), before any other thread starts: from here on SIGTERM, SIGINT and SIGHUP
// stay pending, and quit_on_termination_signals() then quits for one as for any. Does nothing elsewhere.
void hold_termination_signals();

// A signal has reached quit_on_termination_signals()'s handler: the program is about to quit.
bool termination_requested();

// For a start-up that stops before quit_on_termination_signals(): the signals do what they did before the
// hold, and one that came meanwhile does it now (as a rule, ends the process). Does nothing once the
// watch runs.
void release_termination_signals();

} // namespace desktop
