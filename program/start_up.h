#pragma once

#include "app/store/result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class MainPage;
class QApplication;
class QCoreApplication;

// The program's start-up, step by step, in the one place that main() and the start-up benchmark both
// run, so that what is measured is what users get.
namespace start_up
{

// Called after each step with the step's name; the benchmark uses it to time them.
using StepDone = std::function<void(const char* step)>;

// Before any window: the data locations, the validity test of the database file (with the seed
// database where it fails), then the schema. A failure's message is for fail(). Termination signals
// are held from its start: configure_application() acts on one that came meanwhile, and fail() lets it
// end the process.
Result<void> prepare_storage(const StepDone& step_done = {});

// The application object's name, language, termination signals, window icon and style sheet. Fails only
// on a style sheet that exists but cannot be used.
bool configure_application(QApplication& app, QString* error, const StepDone& step_done = {});

// Of those, what every window needs to look as users see it: Qt's Persian translation, which also turns
// the layout right to left, and the program's fonts. The window tests run it as it is, without the style
// sheet and the signals. False when the translation was not found.
bool load_language_and_fonts(QCoreApplication& app, const StepDone& step_done = {});

// The home window, titled and sized as users first see it. The caller shows it.
std::unique_ptr<MainPage> build_home_window();

// The program's one option, "--agenda" (the login reminder starts it so): today's agenda opens once the
// home window is shown. Anything else on the command line is Qt's.
inline const QString AGENDA_OPTION = QStringLiteral("--agenda");
void open_asked_windows(MainPage& home, const QStringList& arguments);

// Start-up failed: says why on standard error and, where someone can see it, in a message box. The cause
// is Persian, with the system's or the database's own words on its last line. Returns
// the process's failure status.
int fail(int& argc, char** argv, const QString& cause);

} // namespace start_up
