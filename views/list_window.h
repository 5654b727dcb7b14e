#pragma once

#include <QWidget>

// A window listing tasks that a detail window reloads after it changed a task: the day agenda and
// the all-tasks browser.
class ListWindow : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void load_tasks() = 0;
    // False when the load at construction failed: such a window is not shown.
    bool loaded() const { return loaded_; }

protected:
    bool loaded_ = false;
};
