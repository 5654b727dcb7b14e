// How long the program takes from its start to the first paint of the home window, beside a bare Qt
// Widgets window of the same size started by the same binary. Every run is a process of its own (the
// benchmark starts itself again with --child), so that each pays for loading the libraries, the fonts
// and the platform plugin as a real start does. Runs of the two kinds alternate; medians are printed.
//
// The program's run follows the real start-up: data locations on a temporary APPDATA, the database
// check, the schema step, the application object, the Persian translation, the window icon, the style
// sheet, the home window, show. Resources are taken from the source folder.
//
//   Xvfb :45 & DISPLAY=:45 ./build/bench/bench_startup [runs]
//   DISPLAY=:45 ./build/bench/bench_startup --phases     (one start-up of the program, step by step)
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_startup [runs]

#include "app/store/paths.h"
#include "program/start_up.h"
#include "views/windows/ui_main.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

QElapsedTimer since_main;
bool print_phases = false;

// With --phases, each step of the program's start-up says when it ended.
void phase(const char* name)
{
    if (print_phases)
        std::fprintf(stderr, "  %-22s %7.1f ms\n", name, double(since_main.nsecsElapsed()) / 1e6);
}

// The repository root, where assets/ and styles/ are.
QString source_folder()
{
    return QStringLiteral(VANTOREL_SOURCE_DIR);
}

// Reports when the window's first paint has been handled: the event posted behind it runs once the
// whole frame, children included, has been painted and flushed.
class FirstPaint final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, watched, [] {
                phase("first paint");
                std::printf("painted %.3f\n", double(since_main.nsecsElapsed()) / 1e6);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

int run_bare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(900, 600);
    FirstPaint watcher;
    window.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}

// The home window's texts in plain widgets: no database, translation, icon, style sheet or logo. Every
// window that shows Persian text and emoji pays this much for fonts, shaping and the colour emoji font.
int run_text(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("پیگیری کارها"));
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(900, 600);
    auto* layout = new QVBoxLayout(&window);
    for (const QString& text :
        { QStringLiteral("MIRVOLAN"), QStringLiteral("مدیریت و پیگیری کارها"), PUBLISHER_ADDRESS })
        layout->addWidget(new QLabel(text));
    for (const QString& text : { QStringLiteral("\u2795 ثبت کار جدید"), QStringLiteral("\U0001F4C5 تقویم کارها"),
             QStringLiteral("\U0001F4C1 همه کارها") })
        layout->addWidget(new QPushButton(text));
    FirstPaint watcher;
    window.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}

int run_program(int argc, char** argv)
{
    const start_up::StepDone step_done = [](const char* step) { phase(step); };
    if (const Result<void> storage = start_up::prepare_storage(step_done); !storage) {
        std::fprintf(stderr, "bench: start-up failed: %s\n", qUtf8Printable(storage.error()));
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    QString error;
    phase("application object");
    if (!start_up::configure_application(app, &error, step_done)) {
        std::fprintf(stderr, "bench: start-up failed: %s\n", qUtf8Printable(error));
        return EXIT_FAILURE;
    }

    const auto home = start_up::build_home_window();
    phase("home window built");
    FirstPaint watcher;
    home->installEventFilter(&watcher);
    home->show();
    phase("shown");
    return QApplication::exec();
}

struct Sample {
    double wall_ms = 0; // from starting the process to the line that reports the paint
    double inside_ms = 0; // from main() to the paint, as the process measured it
};

bool run_child(const QString& kind, const QString& appdata, Sample* sample)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATA"), appdata);
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(source_folder());
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--child"), kind });
    QByteArray out;
    while (!out.contains('\n') && child.waitForReadyRead(30000))
        out += child.readAllStandardOutput();
    sample->wall_ms = double(timer.nsecsElapsed()) / 1e6;
    child.waitForFinished(30000);
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() != 2 || words[0] != "painted" || child.exitCode() != 0) {
        std::fprintf(stderr, "bench: the %s run failed: %s\n", qPrintable(kind), out.constData());
        return false;
    }
    sample->inside_ms = words[1].toDouble();
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    since_main.start();
    if (argc >= 2 && std::strcmp(argv[1], "--phases") == 0) {
        // One run of the program's start-up in this process, step by step.
        print_phases = true;
        QTemporaryDir appdata;
        qputenv("APPDATA", appdata.path().toUtf8());
        QDir::setCurrent(source_folder());
        return run_program(argc, argv);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "bare") == 0)
            return run_bare(argc, argv);
        if (std::strcmp(argv[2], "text") == 0)
            return run_text(argc, argv);
        return run_program(argc, argv);
    }

    QCoreApplication app(argc, argv);
    const int runs = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 15;
    QTemporaryDir appdata;
    if (!appdata.isValid())
        return EXIT_FAILURE;

    // One untimed run of each: the first start creates the database, and the page cache is warm after.
    Sample sample;
    if (!run_child(QStringLiteral("program"), appdata.path(), &sample)
        || !run_child(QStringLiteral("bare"), appdata.path(), &sample))
        return EXIT_FAILURE;

    struct Kind {
        const char* name;
        const char* label;
        std::vector<double> wall;
        std::vector<double> inside;
    };
    Kind kinds[] = { { "bare", "bare QWidget window", {}, {} }, { "text", "same texts, plain widgets", {}, {} },
        { "program", "program's home window", {}, {} } };
    for (int i = 0; i < runs; ++i) {
        for (Kind& kind : kinds) {
            if (!run_child(QString::fromLatin1(kind.name), appdata.path(), &sample))
                return EXIT_FAILURE;
            kind.wall.push_back(sample.wall_ms);
            kind.inside.push_back(sample.inside_ms);
        }
    }

    const QByteArray platform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM")
        : qEnvironmentVariableIsSet("DISPLAY")                               ? "xcb " + qgetenv("DISPLAY")
                                                                             : QByteArray("offscreen");
    std::printf("start-up to first paint, %d runs each, platform %s, medians in ms\n", runs, platform.constData());
    std::printf("%-28s %12s %12s\n", "", "process", "from main()");
    for (const Kind& kind : kinds)
        std::printf("%-28s %12.1f %12.1f\n", kind.label, median(kind.wall), median(kind.inside));
    const double ratio = median(kinds[2].wall) / median(kinds[0].wall);
    std::printf("program / bare window: %.2f (goal 1.30: %s)\n", ratio, ratio <= 1.3 ? "met" : "NOT met");
    std::printf("program / same texts:  %.2f\n", median(kinds[2].wall) / median(kinds[1].wall));
    return EXIT_SUCCESS;
}
