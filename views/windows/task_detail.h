#pragma once

#include "app/store/tasks.h"
#include "views/lists/window_slot.h"
#include "views/text/long_text_view.h"

#include <QMap>
#include <QPointer>
#include <QVariant>

#include <memory>
#include <optional>

class BackgroundWrite;
class EditTask;
class FollowUpForm;
class QGridLayout;
class QLabel;
class QPushButton;
class TextReader;

// One task with its fields, attachment and follow-up history, and the actions on it.
class TaskDetail final : public QWidget
{
    Q_OBJECT

public:
    // The follow-ups read with the task; the rest are read as the history view shows them.
    static constexpr int FIRST_FOLLOWUPS = 50;
    // The bytes of the description read with the task, more than its view shows at first; the rest is
    // read on a thread of its own.
    static constexpr int FIRST_DESCRIPTION_BYTES = 4 * LongTextView::FIRST_CHARS;

    explicit TaskDetail(qint64 task_id);
    ~TaskDetail() override;
    Q_DISABLE_COPY_MOVE(TaskDetail)

    // Reads the task again; a task that is gone says so.
    void load_task();
    void open_followup();
    void mark_done();
    void open_edit();
    void open_attachment();
    // The task was removed while the window was open: it says so and offers nothing that writes to it.
    void show_gone();
    bool gone() const;

    static const QString GONE_TEXT;

    const qint64 task_id;
    // Field name (without the colon) to its value label.
    QMap<QString, QLabel*> info_fields;
    // The path the last load read, no value for a NULL column, kept even when no file is there.
    std::optional<QString> file_path;
    WindowSlot<FollowUpForm> followup_window;
    WindowSlot<EditTask> edit_window;
    // Reads the rest of a long description while the window shows its start.
    std::unique_ptr<TextReader> description_reader;

    QLabel* gone_label = nullptr;
    QLabel* title_label = nullptr;
    QLabel* repeat_label = nullptr;
    QGridLayout* info_layout = nullptr;
    LongTextView* description = nullptr;
    QLabel* file_label = nullptr;
    QPushButton* open_file_button = nullptr;
    LongTextView* history = nullptr;
    QPushButton* follow_button = nullptr;
    QPushButton* done_button = nullptr;
    QPushButton* edit_button = nullptr;
    QPushButton* print_button = nullptr;
    // The done, on its way beside the window.
    BackgroundWrite* write = nullptr;

Q_SIGNALS:
    // The task was marked done here: the window that opened this one offers to take it back.
    void marked_done(const DoneMark& mark);
};
