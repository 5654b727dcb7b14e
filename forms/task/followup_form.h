#pragma once

#include "forms/fields/form_support.h"

#include <QWidget>

class DateInput;
class QLabel;
class QLineEdit;
class BackgroundWrite;
class QPushButton;

// Records one follow-up of a task and moves the task to its next follow-up date.
class FollowUpForm final : public QWidget
{
    Q_OBJECT

public:
    explicit FollowUpForm(qint64 task_id);
    Q_DISABLE_COPY_MOVE(FollowUpForm)

    void save();

    const qint64 task_id;
    QLabel* date_label = nullptr;
    DateInput* date_input = nullptr;
    QLabel* person_label = nullptr;
    QLineEdit* person_input = nullptr;
    QLabel* result_label = nullptr;
    form_support::PlainTextEdit* result_input = nullptr;
    QLabel* next_label = nullptr;
    DateInput* next_input = nullptr;
    QPushButton* save_button = nullptr;
    // The save, on its way beside the window.
    BackgroundWrite* write = nullptr;

Q_SIGNALS:
    // After the follow-up is committed and the success box was acknowledged.
    void saved();
};
