#pragma once

#include "app/store/result.h"
#include "views/windows/start_up.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

// A step whose failure would make every figure after it meaningless ends the benchmark instead.
inline void must(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "benchmark step failed: %s\n", what);
        std::exit(2);
    }
}
inline void must(const Result<void>& result, const char* what)
{
    if (!result.ok()) {
        std::fprintf(stderr, "benchmark step failed: %s: %s\n", what, qUtf8Printable(result.error()));
        std::exit(2);
    }
}

// How long `work` takes, in milliseconds.
inline double ms_of(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The median of `runs` timings of `work`, in milliseconds.
inline double median_ms(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(ms_of(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Medians of runs that time our work and its floor side by side.
struct Paired {
    double ours = 0;
    double floor = 0;
    // The median of each run's ratio: steadier than a ratio of the medians on a machine whose speed
    // moves between runs.
    double ratio = 0;
};

// `one_run` times our work and its floor once each, in the order it chooses: {ours, floor} in ms.
inline Paired paired_medians(int runs, const std::function<std::pair<double, double>()>& one_run)
{
    std::vector<double> ours;
    std::vector<double> floors;
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        const auto [mine, floor] = one_run();
        ours.push_back(mine);
        floors.push_back(floor);
        ratios.push_back(mine / floor);
    }
    auto median = [](std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return { median(ours), median(floors), median(ratios) };
}

namespace bench
{

// The program's fonts, language and style sheet, as its start-up gives them, so that rows are shaped
// with the fonts users get. The sheet comes from the source folder where the program's resource folder
// has none, as in a build folder. Says whether the sheet is on.
inline bool configure_like_the_program(QApplication& app)
{
    QString error;
    if (!start_up::configure_application(app, &error))
        std::fprintf(stderr, "start-up configuration failed: %s\n", qPrintable(error));
    if (app.styleSheet().isEmpty()) {
        const QDir sources(QStringLiteral(VANTOREL_SOURCE_DIR));
        QFile theme(sources.absoluteFilePath(QStringLiteral("styles/theme.qss")));
        if (theme.open(QIODevice::ReadOnly))
            app.setStyleSheet(QString::fromUtf8(theme.readAll()));
    }
    return !app.styleSheet().isEmpty();
}

} // namespace bench
