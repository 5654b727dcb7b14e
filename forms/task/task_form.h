/*
 * Declares a form widget that gathers a task's title, type, sender, dates, repeat rule,
 * description and an optional file. Its control pointers are public and start out null, so code
 * that reaches in may use them only once they are set.
 */
#pragma once

#include "forms/fields/form_support.h"

#include <QString>
#include <QWidget>

#include <optional>

class DateInput;
class QComboBox;
class QLabel;
class QLineEdit;
class BackgroundWrite;
class QPushButton;

class TaskForm final : public QWidget
{
    Q_OBJECT

public:
    TaskForm();
    Q_DISABLE_COPY_MOVE(TaskForm)

    void save();
    void select_file();

    // No value means no file was chosen; an empty string would still count as a choice.
    std::optional<QString> selected_file;
    QLineEdit* title_input = nullptr;
    QComboBox* type_input = nullptr;
    QLineEdit* sender_input = nullptr;
    DateInput* create_date_input = nullptr;
    DateInput* letter_date_input = nullptr;
    DateInput* deadline_input = nullptr;
    DateInput* follow_input = nullptr;
    QComboBox* repeat_input = nullptr;
    form_support::PlainTextEdit* desc_input = nullptr;
    QPushButton* file_button = nullptr;
    form_support::ElidedLabel* file_name_label = nullptr;
    QPushButton* save_button = nullptr;
    // The save, on its way beside the window.
    BackgroundWrite* write = nullptr;
    QLabel* title_label = nullptr;
    QLabel* type_label = nullptr;
    QLabel* sender_label = nullptr;
    QLabel* create_date_label = nullptr;
    QLabel* letter_date_label = nullptr;
    QLabel* deadline_label = nullptr;
    QLabel* follow_label = nullptr;
    QLabel* repeat_label = nullptr;
    QLabel* desc_label = nullptr;

Q_SIGNALS:
    // Carries no data, so a listener has to fetch the new state itself.
    void task_saved();
};
