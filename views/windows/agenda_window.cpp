#include "views/windows/agenda_window.h"

#include "app/store/changes.h"
#include "app/store/tasks.h"
#include "forms/dialogs/background_write.h"
#include "forms/dialogs/messages.h"
#include "forms/task/task_form.h"
#include "views/lists/undo_line.h"
#include "views/paper/agenda_print.h"
#include "views/rows/row_text.h"
#include "views/rows/task_rows.h"
#include "views/windows/task_detail.h"

#include <QDataStream>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidgetItem>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace
{

const QString DONE_MARKER = QStringLiteral("done");

bool is_done_row(const QListWidgetItem* item)
{
    return item && item->data(DoneMarkerRole).toString() == DONE_MARKER;
}

QListWidgetItem* make_agenda_item(const TaskRow& row, const QString& day)
{
    const RowKind kind = row_kind(row, day);
    QListWidgetItem* item = make_task_item(row, agenda_row_text(row, kind), kind);
    if (kind == RowKind::Done) {
        item->setData(DoneMarkerRole, DONE_MARKER);
        item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
    }
    return item;
}

// The task ids of the rows a drag carries, from the item model's own encoding of them.
QList<qint64> dragged_ids(const QMimeData* mime, const QString& format)
{
    QList<qint64> ids;
    if (!mime || !mime->hasFormat(format))
        return ids;
    QByteArray encoded = mime->data(format);
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    while (!stream.atEnd()) {
        int row = 0;
        int column = 0;
        QMap<int, QVariant> roles;
        stream >> row >> column >> roles;
        if (stream.status() != QDataStream::Ok)
            return {};
        ids << roles.value(TaskIdRole).toLongLong();
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

void CustomListWidget::dropEvent(QDropEvent* event)
{
    if (is_done_row(currentItem())) {
        event->ignore();
        return;
    }
    // Qt moves the selected rows, and when it finds none it inserts a copy decoded from the drag.
    // Should the list have been reloaded during the drag (another day shown), the dragged rows are
    // gone: such a drop changes nothing, so only rows of the day shown ever move.
    QList<qint64> selected;
    for (const QListWidgetItem* row : selectedItems())
        selected << row->data(TaskIdRole).toLongLong();
    std::sort(selected.begin(), selected.end());
    const QStringList formats = mimeTypes();
    if (selected.isEmpty() || formats.isEmpty() || dragged_ids(event->mimeData(), formats.first()) != selected) {
        event->ignore();
        return;
    }
    const QList<QListWidgetItem*> dragged_rows = selectedItems();
    const int rows_before = count();
    QListWidget::dropEvent(event);
    // A row let go where it already stands (on the top edge of the row below it) is not moved by
    // Qt 6.4: it inserts a copy decoded from the drag and removes the dragged row once the drag has
    // ended, so that the order saved below would hold the row twice. The copy goes at once, and the
    // drag learns that nothing was moved, so that it leaves the dragged row where it is.
    if (count() > rows_before) {
        for (int row = count() - 1; row >= 0; --row) {
            QListWidgetItem* const candidate = item(row);
            if (!dragged_rows.contains(candidate)
                && std::binary_search(selected.cbegin(), selected.cend(), candidate->data(TaskIdRole).toLongLong()))
                delete takeItem(row);
        }
        event->setDropAction(Qt::IgnoreAction);
    }

    // Open rows stand above the Done rows, each group in the order the move left. Only open rows
    // found below the first Done row move, which gives the same order as taking every row out and
    // putting the two groups back, without rebuilding a long list on every drop.
    QListWidgetItem* const current = currentItem();
    int first_done = -1;
    for (int row = 0; row < count(); ++row) {
        if (!is_done_row(item(row))) {
            if (first_done >= 0)
                insertItem(first_done++, takeItem(row));
        } else if (first_done < 0) {
            first_done = row;
        }
    }
    if (current && currentItem() != current)
        setCurrentItem(current);
    Q_EMIT order_changed();
}

AgendaWindow::AgendaWindow()
    : current_date(JalaliDate::today())
{
    setWindowTitle(QStringLiteral("تقویم کارها"));
    resize(700, 580);
    setLayoutDirection(Qt::RightToLeft);

    prev_button = named_button(QStringLiteral("◀ روز قبل"), QStringLiteral("روز قبل"));
    next_button = named_button(QStringLiteral("روز بعد ▶"), QStringLiteral("روز بعد"));

    date_label = new QLabel;
    date_label->setAlignment(Qt::AlignCenter);
    date_label->setStyleSheet(QStringLiteral("font-size:20px; font-weight:bold;"));

    auto* date_row = new QHBoxLayout;
    date_row->addWidget(prev_button);
    date_row->addWidget(date_label);
    date_row->addWidget(next_button);

    counter_label = new QLabel;
    counter_label->setAlignment(Qt::AlignCenter);
    counter_label->setStyleSheet(QStringLiteral("font-size:14px; font-weight:bold;"));

    new_task_button = named_button(QStringLiteral("➕ ثبت کار جدید"), QStringLiteral("ثبت کار جدید"));
    new_task_button->setMinimumHeight(40);
    connect(new_task_button, &QPushButton::clicked, this, &AgendaWindow::open_new_task);

    day_list = new CustomListWidget;
    day_list->setAccessibleName(QStringLiteral("کارهای این روز"));
    day_list->setDragDropMode(QAbstractItemView::InternalMove);
    // Rows are sized by their shape instead of by laying out each row's text, so that a day with
    // thousands of listed tasks reloads at once.
    day_list->setItemDelegate(new TaskRowDelegate(day_list));
    // Rows of one colour would otherwise run into one another and read as one block.
    day_list->setSpacing(2);
    // Return opens the current row as a double-click does, for whoever works from the keyboard.
    day_list->installEventFilter(this);
    connect(day_list, &CustomListWidget::order_changed, this, &AgendaWindow::save_order);

    refresh_button = named_button(QStringLiteral("🔄 بروزرسانی"), QStringLiteral("بروزرسانی"));
    print_button = named_button(QStringLiteral("🖨 چاپ"), QStringLiteral("چاپ یا PDF کارهای این روز"));
    connect(print_button, &QPushButton::clicked, this, [this]() { agenda_print::show_preview(this, current_date); });

    connect(prev_button, &QPushButton::clicked, this, &AgendaWindow::previous_day);
    connect(next_button, &QPushButton::clicked, this, &AgendaWindow::next_day);
    connect(refresh_button, &QPushButton::clicked, this, &AgendaWindow::load_tasks);
    connect(day_list, &QListWidget::itemDoubleClicked, this,
        [this](QListWidgetItem* item) { open_detail(day_list->index_of(item)); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(date_row);
    layout->addWidget(counter_label);
    layout->addWidget(new_task_button);
    layout->addWidget(day_list);
    auto* bottom_row = new QHBoxLayout;
    bottom_row->addWidget(refresh_button, 1);
    bottom_row->addWidget(print_button);
    layout->addLayout(bottom_row);
    layout->addWidget(write->waiting_label);
    // A drop that came while another write was on its way is saved once that one has landed.
    connect(write, &BackgroundWrite::busy_changed, this, [this](bool busy) {
        if (!busy && std::exchange(order_pending_, false))
            QMetaObject::invokeMethod(this, &AgendaWindow::save_order, Qt::QueuedConnection);
    });
    layout->addWidget(undo_line);

    // The day is read again whenever a task may have come, gone or changed, wherever that was written.
    // A new order this list saved itself is what it already shows: read again in the middle of its own
    // drop, it would pull the rows out from under the drag.
    connect(StoreChanges::instance(), &StoreChanges::changed, this, [this](const StoreChange& change) {
        const unsigned kinds = change.kinds & ~(saving_order_ ? unsigned(StoreChange::ORDER) : 0U);
        if (kinds & (StoreChange::TASKS | StoreChange::FOLLOWUPS | StoreChange::ORDER | StoreChange::WHOLE_FILE))
            reload_in_place();
    });

    loaded_ = load_day();
}

AgendaWindow::~AgendaWindow() = default;

void AgendaWindow::reload_in_place()
{
    const std::optional<qint64> current = task_id_of(day_list->currentItem());
    const int scrolled = day_list->verticalScrollBar()->value();
    if (!load_day())
        return;
    if (current) {
        for (int row = 0; row < day_list->count(); ++row) {
            if (task_id_of(day_list->item(row)) == current) {
                day_list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
                break;
            }
        }
    }
    day_list->verticalScrollBar()->setValue(scrolled);
}

bool AgendaWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == day_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && day_list->currentItem()) {
            open_detail(day_list->currentIndex());
            return true;
        }
    }
    return ListWindow::eventFilter(watched, event);
}

void AgendaWindow::load_tasks()
{
    load_day();
}

bool AgendaWindow::load_day()
{
    day_list->clear();
    update_date_label();
    const QString day = current_date.to_text();
    const Result<AgendaDay> agenda = load_agenda_day(day);
    if (!agenda.ok()) {
        messages::show_storage_error(this, agenda.error());
        return false;
    }
    show_counts(agenda->counts);
    const std::vector<TaskRow>& rows = agenda->rows;
    if (rows.empty()) {
        day_list->addItem(QStringLiteral("کاری برای این "
                                         "روز وجود ندارد"));
        return true;
    }
    // Nothing repaints a half-filled list, and the rows are laid out once, after the last one.
    day_list->setUpdatesEnabled(false);
    for (const TaskRow& row : rows)
        day_list->addItem(make_agenda_item(row, day));
    day_list->setUpdatesEnabled(true);
    return true;
}

void AgendaWindow::update_date_label()
{
    date_label->setText(current_date.to_text());
}

void AgendaWindow::show_counts(const AgendaCounts& counts)
{
    counter_label->setText(QStringLiteral("🟠 عقب\u200Cافتاده: ") + QString::number(counts.overdue)
        + QStringLiteral("     📌 امروز: ") + QString::number(counts.today) + QStringLiteral("     ✔ انجام\u200Cشده: ")
        + QString::number(counts.done));
}

void AgendaWindow::save_order()
{
    std::vector<qint64> ids;
    ids.reserve(size_t(day_list->count()));
    for (int row = 0; row < day_list->count(); ++row) {
        if (const std::optional<qint64> id = task_id_of(day_list->item(row)))
            ids.push_back(*id);
    }
    // Another write of this window is on its way: the order the list shows when it lands is saved then.
    if (write->busy()) {
        order_pending_ = true;
        return;
    }
    saving_order_ = true;
    write->start([ids = std::move(ids)] { return ::save_order(ids); },
        [this](const Result<void>& result) {
            saving_order_ = false;
            if (result.failed()) {
                order_pending_ = false;
                messages::show_storage_error(this, result.error());
                // Nothing of the new order was stored: the list goes back to the order that is.
                load_tasks();
                return;
            }
        });
}

void AgendaWindow::open_new_task()
{
    task_form.replace(std::make_unique<TaskForm>())->show();
}

void AgendaWindow::previous_day()
{
    current_date = current_date.add_days(-1);
    load_tasks();
}

void AgendaWindow::next_day()
{
    current_date = current_date.add_days(1);
    load_tasks();
}
