#pragma once

#include "app/store/result.h"
#include "program/start_up.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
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

inline double elapsed_ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Extremes {
    double median = 0;
    double worst = 0;
};

inline Extremes extremes(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return { times[times.size() / 2], times.back() };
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

inline const char* verdict(bool pass)
{
    return pass ? "PASS" : "FAIL";
}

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

// A long list scrolled as a user scrolls it: 60 wheel steps down from where it stands, then 60 jumps of
// the scroll bar's thumb to places a fixed seed picks, each timed until `paint` has repainted the list.
// Prints the median and the worst of each against `goal_ms`, at worst; the goal is judged only where
// `held`. Gives whether it held.
inline bool report_scrolling(QAbstractScrollArea* list, const std::function<void()>& paint, double goal_ms, bool held)
{
    QWidget* viewport = list->viewport();
    paint();
    const QPointF centre(viewport->width() / 2.0, viewport->height() / 2.0);
    std::vector<double> wheels;
    for (int i = 0; i < 60; ++i) {
        QElapsedTimer timer;
        timer.start();
        QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        paint();
        wheels.push_back(elapsed_ms(timer));
    }
    QScrollBar* bar = list->verticalScrollBar();
    must(bar->maximum() > 0, "a list that scrolls");
    std::mt19937 random(7);
    std::vector<double> jumps;
    for (int i = 0; i < 60; ++i) {
        const int target = int(random() % unsigned(bar->maximum() + 1));
        QElapsedTimer timer;
        timer.start();
        bar->setValue(target);
        paint();
        jumps.push_back(elapsed_ms(timer));
    }
    bool all_held = true;
    for (const auto& [what, times] : { std::pair { "wheel step", wheels }, std::pair { "thumb jump", jumps } }) {
        const Extremes e = extremes(times);
        const bool pass = e.worst <= goal_ms;
        std::printf("  %-22s %8.1f ms   worst %.1f ms   goal <= %.0f ms   %s\n", what, e.median, e.worst, goal_ms,
            held ? verdict(pass) : "(held at 1M)");
        all_held &= pass || !held;
    }
    return all_held;
}

} // namespace bench
