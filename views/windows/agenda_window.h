#pragma once

#include "app/store/tasks.h"
#include "platform/calendar/jalali_date.h"
#include "views/lists/window_slot.h"
#include "views/windows/list_window.h"

#include <QListWidget>

class QLabel;
class QListWidgetItem;
class QPushButton;
class TaskForm;

// The agenda's list: open rows can be reordered by dragging; Done rows stay below them.
// order_changed() follows every drop that was not refused, once the rows are regrouped.
class CustomListWidget final : public QListWidget
{
    Q_OBJECT

public:
    using QListWidget::QListWidget;

    // Public, so that a drop can be handed to it directly: a platform without a display delivers
    // none through the window system.
    void dropEvent(QDropEvent* event) override;
    QModelIndex index_of(const QListWidgetItem* item) const { return indexFromItem(item); }

Q_SIGNALS:
    void order_changed();
};

// The day agenda.
class AgendaWindow final : public ListWindow
{
    Q_OBJECT

public:
    AgendaWindow();
    ~AgendaWindow() override;
    Q_DISABLE_COPY_MOVE(AgendaWindow)

    void load_tasks() override;
    void update_date_label();
    // The counter line of the day's counts.
    void show_counts(const AgendaCounts& counts);
    void save_order();
    void open_new_task();
    void previous_day();
    void next_day();

    JalaliDate current_date;
    WindowSlot<TaskForm> task_form;
    QPushButton* prev_button = nullptr;
    QPushButton* next_button = nullptr;
    QLabel* date_label = nullptr;
    QLabel* counter_label = nullptr;
    QPushButton* new_task_button = nullptr;
    CustomListWidget* day_list = nullptr;
    QPushButton* refresh_button = nullptr;
    QPushButton* print_button = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // False, after the error box, when the counts or the rows could not be read.
    bool load_day();
    // The day read again with the same row current and the list scrolled as it was.
    void reload_in_place();

    // The order this list saves is on its way; its announcement is what the list already shows.
    bool saving_order_ = false;
    // A drop came while another write was on its way.
    bool order_pending_ = false;
};
