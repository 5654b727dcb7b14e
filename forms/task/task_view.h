#pragma once

#include <QWidget>

// A window showing one task that a form reloads after it changed the task: the task detail window.
// The edit form knows its opener only through this, as the detail window knows lists as ListWindow.
class TaskView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void load_task() = 0;
};
