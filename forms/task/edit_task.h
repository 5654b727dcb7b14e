#pragma once

#include "forms/fields/form_support.h"

#include <QVariant>
#include <QWidget>

#include <optional>

class DateInput;
class QComboBox;
class QLineEdit;
class BackgroundWrite;
class QPushButton;

// Changes a stored task's title, type, sender, dates, repeat, description and attachment.
class EditTask final : public QWidget
{
    Q_OBJECT

public:
    explicit EditTask(qint64 task_id);
    Q_DISABLE_COPY_MOVE(EditTask)

    // False, after the error box, when the task could not be read: such a form is not shown, and
    // it never saves, so the blank fields it holds cannot overwrite the task.
    bool loaded() const { return loaded_; }

    void load_task();
    void save();
    void select_file();
    // Shows an attachment's name on the file button, its path in the tooltip.
    void show_file(const QString& path);

    const qint64 task_id;
    // No value stands for a NULL path, which a save writes back unchanged.
    std::optional<QString> selected_file;

    QLineEdit* title_input = nullptr;
    QComboBox* type_input = nullptr;
    QLineEdit* sender_input = nullptr;
    DateInput* create_date_input = nullptr;
    DateInput* deadline_input = nullptr;
    DateInput* follow_input = nullptr;
    QComboBox* repeat_input = nullptr;
    form_support::PlainTextEdit* desc_input = nullptr;
    form_support::ElidedButton* file_button = nullptr;
    QPushButton* save_button = nullptr;
    // The save, on its way beside the window.
    BackgroundWrite* write = nullptr;

Q_SIGNALS:
    // The changes were stored; every window showing the task hears of them from the store.
    void saved();

private:
    // What the fields showed once the task was read: a save writes only the columns whose field
    // differs from it, so that an untouched value stays exactly as stored (NULL, a type the list
    // does not offer, bytes that are not text).
    struct Shown {
        QString title;
        int type_index = -1;
        QString sender;
        QString create_date;
        QString deadline;
        QString next_follow_date;
        int repeat_index = 0;
        QString description;
        std::optional<QString> file_path;
    };
    void remember_shown();
    unsigned changed_columns() const;

    bool loaded_ = false;
    Shown shown_;
    // Chosen by the user, even if the same as shown: a type picked from the list, a file picked.
    bool type_chosen_ = false;
    bool file_chosen_ = false;
};
