#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

class DateInput;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTextEdit;
class TaskDetail;

// Changes a stored task's title, type, sender, dates, description and attachment.
class EditTask final : public QWidget
{
    Q_OBJECT

public:
    explicit EditTask(qint64 task_id, TaskDetail* parent_detail = nullptr);
    Q_DISABLE_COPY_MOVE(EditTask)

    void load_task();
    void save();
    void select_file();

    const qint64 task_id;
    // The detail window owns this form; the guard keeps a save from reloading one being torn down.
    QPointer<TaskDetail> parent_detail;
    // No value stands for a NULL path, which a save writes back unchanged.
    std::optional<QString> selected_file;

    QLineEdit* title_input = nullptr;
    QComboBox* type_input = nullptr;
    QLineEdit* sender_input = nullptr;
    DateInput* create_date_input = nullptr;
    DateInput* deadline_input = nullptr;
    DateInput* follow_input = nullptr;
    QTextEdit* desc_input = nullptr;
    QPushButton* file_button = nullptr;
    QPushButton* save_button = nullptr;
};
