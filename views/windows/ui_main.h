#pragma once

#include "views/lists/window_slot.h"

#include <QImage>
#include <QWidget>

class QLabel;
class QPushButton;
class TaskForm;
class AgendaWindow;
class AllTasks;
class TodayLine;
class BackupsWindow;

// The image at `path` fitted into a square of `box` pixels, its proportions kept; a null image when
// nothing readable is there. A JPEG is decoded straight at a fraction of its size, which costs a
// fraction of decoding it whole and scaling it down: start-up reads the logo twice, for the window
// icon and for the home window.
QImage read_fitted_image(const QString& path, int box);

// The publisher's address shown in the home window's footer.
inline const QString PUBLISHER_ADDRESS = QStringLiteral("https://vantorel.example");

class MainPage final : public QWidget
{
    Q_OBJECT

public:
    MainPage();
    ~MainPage() override;
    Q_DISABLE_COPY_MOVE(MainPage)

    void open_task_form();
    void open_agenda();
    void open_all_tasks();
    void open_backups();
    // Another database's data is in place: every window but the backups window shows what is gone, and
    // today's counts are read again.
    void close_data_windows();

    QLabel* logo = nullptr;
    QPushButton* new_task_button = nullptr;
    QPushButton* calendar_button = nullptr;
    QPushButton* all_tasks_button = nullptr;
    // Today's due and overdue counts, under the subtitle.
    TodayLine* today_line = nullptr;
    QPushButton* backups_button = nullptr;

    WindowSlot<TaskForm> task_form;
    WindowSlot<AgendaWindow> agenda_window;
    WindowSlot<AllTasks> all_tasks_window;
    WindowSlot<BackupsWindow> backups_window;
};
