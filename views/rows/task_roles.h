#pragma once

#include <Qt>

// What a task row carries besides its text, in both lists.
enum TaskRole : int {
    // The task's id; a row without one (the agenda's placeholder) stands for no task.
    TaskIdRole = Qt::UserRole,
    // "done" on a finished row of the agenda, which keeps it out of the drag order.
    DoneMarkerRole = Qt::UserRole + 1,
    // True on a browser row whose task was deleted after the list's ids were read.
    GoneRole = Qt::UserRole + 2,
};
