#include "views/windows/agenda_window.h"

#include "app/store/paths.h"
#include "app/store/tasks.h"
#include "forms/fields/jalali_calendar.h"
#include "forms/task/task_form.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/test_support.h"
#include "views/windows/task_detail.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

using test_support::insert_task;
using test_support::ModalAnswerer;
using test_support::sql_exec;
using test_support::sql_rows;
using test_support::sql_value;

namespace
{

const QString ERROR_TITLE = QStringLiteral("خطا");
const QString STORAGE_ERROR_START = QStringLiteral("خطا در دسترسی");
const QString OPEN = QStringLiteral("باز");
const QString AWAITING = QStringLiteral("در انتظار پیگیری");
const QString DONE = QStringLiteral("انجام شد");
const QString LETTER = QStringLiteral("نامه");
const QString PLACEHOLDER = QStringLiteral("کاری برای این روز وجود ندارد");

const QColor GREEN(0xc8, 0xf7, 0xc5);
const QColor PEACH(0xff, 0xe5, 0xb4);
const QColor YELLOW(0xff, 0xf2, 0xcc);

// The row texts, written out here on their own so that a slip in the window's code shows.
QString open_text(
    const QString& title, const QString& status, const QString& type, const QString& sender, const QString& follow)
{
    return QStringLiteral("📌 ") + title + QStringLiteral("\nوضعیت: ") + status + QStringLiteral("\nنوع: ") + type
        + QStringLiteral("\nشخص: ") + sender + QStringLiteral("\nپیگیری: ") + follow;
}

QString overdue_text(const QString& title, const QString& type, const QString& sender, const QString& follow)
{
    return QStringLiteral("🟠 ") + title + QStringLiteral("\nمانده از: ") + follow + QStringLiteral("\nنوع: ") + type
        + QStringLiteral("\nشخص: ") + sender;
}

QString done_text(const QString& title, const QString& done_date, const QString& type, const QString& sender)
{
    return QStringLiteral("✔ ") + title + QStringLiteral("\nوضعیت: انجام شد") + QStringLiteral("\nانجام در: ")
        + done_date + QStringLiteral("\nنوع: ") + type + QStringLiteral("\nشخص: ") + sender;
}

// Five spaces before the second and third parts; a zero-width non-joiner inside two of the words.
QString counter_text(int overdue, int today, int done)
{
    return QStringLiteral("🟠 عقب\u200Cافتاده: %1"
                          "     📌 امروز: %2"
                          "     ✔ انجام\u200Cشده: %3")
        .arg(overdue)
        .arg(today)
        .arg(done);
}

// What one row of the list should be: its text, background, and whether it is a Done row.
struct ExpectedRow {
    QString text;
    QColor background;
    bool done = false;
};

QList<qint64> listed_ids(const QListWidget* list)
{
    QList<qint64> ids;
    for (int i = 0; i < list->count(); ++i)
        ids << list->item(i)->data(Qt::UserRole).toLongLong();
    return ids;
}

QListWidgetItem* item_of(const QListWidget* list, qint64 id)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toLongLong() == id)
            return list->item(i);
    }
    return nullptr;
}

qint64 priority_of(qint64 id)
{
    return sql_value(QStringLiteral("SELECT priority FROM tasks WHERE id = ?"), { id }).toLongLong();
}

// Hands a drop of `item` to the list's drop handler. The offscreen platform of the tests ends every
// drag at once, so no drop ever arrives through the window system (drag_with_the_mouse runs the
// whole gesture on a display). Without a drag in progress Qt's own part of the handling moves
// nothing, so the internal move it makes on a drop from the list itself is made here beforehand
// (`move_to`, -1 for none).
void drop(CustomListWidget* list, QListWidgetItem* item, int move_to)
{
    if (move_to >= 0) {
        const int from = list->row(item);
        list->insertItem(move_to > from ? move_to - 1 : move_to, list->takeItem(from));
        // Qt's move keeps the dragged row current.
        list->setCurrentItem(item);
    }
    std::unique_ptr<QMimeData> mime(list->model()->mimeData({ list->indexFromItem(item) }));
    const QPoint to = list->visualItemRect(item).center();
    QDropEvent event(to, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    list->dropEvent(&event);
}

// Where on a row the mouse lets go: near its top, at its centre, near its bottom.
enum class Edge { Top, Middle, Bottom };

// The default flags of a new list item.
const Qt::ItemFlags DEFAULT_FLAGS = QListWidgetItem().flags();

} // namespace

Q_DECLARE_METATYPE(QList<ExpectedRow>)
Q_DECLARE_METATYPE(Edge)

class TestAgendaWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void window_as_built();
    void agenda_rows_data();
    void agenda_rows();
    void repeating_rows_carry_the_mark();
    void placeholder_row();
    void drop_regroups_and_stores_the_order_data();
    void drop_regroups_and_stores_the_order();
    void drop_while_a_done_row_is_current_is_refused();
    void drag_with_the_mouse();
    void drop_on_each_edge_of_each_row_data();
    void drop_on_each_edge_of_each_row();
    void day_changed_during_a_drag();
    void failed_order_save_stores_nothing();
    void day_buttons_and_refresh();
    void failing_first_load();
    void failing_counts_keep_the_counter_text();
    void detail_window_replaces_the_earlier_one();
    void rows_of_one_colour_stand_apart();
    void return_opens_the_current_row_data();
    void return_opens_the_current_row();
    void new_task_form_reloads_the_agenda();

private:
    // Drags `from` and lets go at `to` (viewport coordinates), through the list's own drag and
    // drop. `while_dragging` runs once the drag has started, before the drop.
    bool drag(QListWidgetItem* from, QPoint to, const std::function<void()>& while_dragging = {});
    // A new agenda in `window`, showing this day's rows.
    void open_day(const QString& day);

    std::unique_ptr<test_support::TempDataFolder> data;
    std::unique_ptr<AgendaWindow> window;
};

void TestAgendaWindow::open_day(const QString& day)
{
    window = std::make_unique<AgendaWindow>();
    window->current_date = JalaliDate::from_text(day);
    window->load_tasks();
}

void TestAgendaWindow::initTestCase()
{
    test_support::start_up_like_the_program();
}

void TestAgendaWindow::init()
{
    QVERIFY(test_support::begin_window_test(data));
}

void TestAgendaWindow::cleanup()
{
    window.reset();
    test_support::end_window_test(data);
}

bool TestAgendaWindow::drag(QListWidgetItem* from, QPoint to, const std::function<void()>& while_dragging)
{
    QListWidget* list = window->day_list;
    QWidget* viewport = list->viewport();
    const QPoint start = list->visualItemRect(from).center();
    bool dropped = false;
    // QDrag::exec() runs its own loop until the button is released: the rest of the gesture is
    // played from inside it, once the list's drag object exists.
    QTimer player;
    player.setInterval(1);
    connect(&player, &QTimer::timeout, list, [&] {
        if (!list->findChild<QDrag*>())
            return;
        player.stop();
        if (while_dragging)
            while_dragging();
        QTest::mouseMove(viewport, to);
        QTest::mouseMove(viewport, to + QPoint(0, 1));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to + QPoint(0, 1));
        dropped = true;
    });
    player.start();
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QTest::mouseMove(viewport, start + QPoint(0, 2));
    QTest::mouseMove(viewport, start + QPoint(0, QApplication::startDragDistance() + 10));
    if (!dropped)
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start);
    return dropped;
}

void TestAgendaWindow::window_as_built()
{
    window = std::make_unique<AgendaWindow>();
    QVERIFY(window->loaded());
    QCOMPARE(window->windowTitle(), QStringLiteral("تقویم کارها"));
    QCOMPARE(window->size(), QSize(700, 580));
    QCOMPARE(window->layoutDirection(), Qt::RightToLeft);
    QVERIFY(!window->parentWidget());
    QVERIFY(!window->detail_window);
    QVERIFY(!window->task_form);
    QCOMPARE(window->current_date, JalaliDate::today());
    QCOMPARE(window->date_label->text(), JalaliDate::today().to_text());

    // What the window shows, read as a user reads it: right to left, then top to bottom.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QList<QWidget*> date_row = { window->prev_button, window->date_label, window->next_button };
    // The refresh button shares the bottom row with printing.
    const QList<QWidget*> bottom_row = { window->refresh_button, window->print_button };
    QVERIFY2(test_support::one_row_right_to_left(date_row).isEmpty(),
        qPrintable(test_support::one_row_right_to_left(date_row)));
    QVERIFY2(test_support::one_row_right_to_left(bottom_row).isEmpty(),
        qPrintable(test_support::one_row_right_to_left(bottom_row)));
    const QList<QList<QWidget*>> rows
        = { date_row, { window->counter_label }, { window->new_task_button }, { window->day_list }, bottom_row };
    QVERIFY2(test_support::rows_top_to_bottom(rows).isEmpty(), qPrintable(test_support::rows_top_to_bottom(rows)));
    // Nothing else.
    QList<QWidget*> shown = test_support::shown_children(window.get());
    QList<QWidget*> expected = date_row + bottom_row;
    expected << window->counter_label << window->new_task_button << window->day_list;
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);

    QCOMPARE(window->prev_button->text(), QStringLiteral("◀ روز قبل"));
    QCOMPARE(window->next_button->text(), QStringLiteral("روز بعد ▶"));
    QCOMPARE(window->new_task_button->text(), QStringLiteral("➕ ثبت کار جدید"));
    QCOMPARE(window->new_task_button->minimumHeight(), 40);
    QCOMPARE(window->refresh_button->text(), QStringLiteral("🔄 بروزرسانی"));
    QCOMPARE(window->date_label->alignment(), Qt::AlignCenter);
    QVERIFY(window->date_label->styleSheet().contains(QStringLiteral("font-size:20px;")));
    QVERIFY(window->date_label->styleSheet().contains(QStringLiteral("font-weight:bold;")));
    QCOMPARE(window->counter_label->alignment(), Qt::AlignCenter);
    QVERIFY(window->counter_label->styleSheet().contains(QStringLiteral("font-size:14px;")));
    QVERIFY(window->counter_label->styleSheet().contains(QStringLiteral("font-weight:bold;")));
    QCOMPARE(window->day_list->dragDropMode(), QAbstractItemView::InternalMove);
    QCOMPARE(window->day_list->selectionMode(), QAbstractItemView::SingleSelection);

    // The counter label, written out whole: the five-space runs and the two non-joiners.
    QCOMPARE(window->counter_label->text(),
        QString::fromUtf8(
            "\xF0\x9F\x9F\xA0 \xD8\xB9\xD9\x82\xD8\xA8\xE2\x80\x8C\xD8\xA7\xD9\x81\xD8\xAA\xD8\xA7\xD8\xAF\xD9\x87: 0"
            "     \xF0\x9F\x93\x8C \xD8\xA7\xD9\x85\xD8\xB1\xD9\x88\xD8\xB2: 0"
            "     \xE2\x9C\x94 \xD8\xA7\xD9\x86\xD8\xAC\xD8\xA7\xD9\x85\xE2\x80\x8C\xD8\xB4\xD8\xAF\xD9\x87: 0"));

    for (QWidget* widget : window->findChildren<QWidget*>())
        QVERIFY2(widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_")),
            qPrintable(widget->objectName()));
    QCOMPARE(window->print_button->text(), QStringLiteral("🖨 چاپ"));
    // A screen reader names every control.
    const QList<std::pair<QWidget*, QString>> names = {
        { window->prev_button, QStringLiteral("روز قبل") },
        { window->next_button, QStringLiteral("روز بعد") },
        { window->new_task_button, QStringLiteral("ثبت کار جدید") },
        { window->day_list, QStringLiteral("کارهای این روز") },
        { window->refresh_button, QStringLiteral("بروزرسانی") },
        { window->print_button, QStringLiteral("چاپ یا PDF کارهای این روز") },
    };
    for (const auto& [widget, name] : names)
        QCOMPARE(widget->accessibleName(), name);
    window->hide();
}

// Fixture tasks, the same for every row of the table, against the shown day of each row.
//   awaiting   Awaiting, due 1404/05/10, priority 60
//   due        Open, due 1404/05/10, priority 50
//   later      Open, due 1404/05/15, priority 45
//   overdue    Open, due 1404/05/08, priority 40
//   no date    Open, next follow-up date empty text, priority 30
//   reopened   Done on 1404/05/10, then a follow-up: Awaiting, due 1404/05/20, done date kept, priority 20
//   nulls      Open, due 1404/05/10, NULL type and sender, priority 10
//   null date  Open, next follow-up date NULL, no done date
//   finished   Done on 1404/05/10 (next follow-up date emptied), priority 70
//   old done   Done on 1404/05/08, next follow-up date NULL
void TestAgendaWindow::agenda_rows_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QList<ExpectedRow>>("rows");
    QTest::addColumn<QString>("counters");

    const QString sender = QStringLiteral("رضا");
    const ExpectedRow awaiting { open_text("awaiting", AWAITING, LETTER, sender, "1404/05/10"), YELLOW };
    const ExpectedRow due { open_text("due", OPEN, LETTER, sender, "1404/05/10"), {} };
    const ExpectedRow no_date { open_text("no date", OPEN, LETTER, sender, ""), {} };
    const ExpectedRow reopened { open_text("reopened", AWAITING, LETTER, sender, "1404/05/20"), YELLOW };
    const ExpectedRow nulls { open_text("nulls", OPEN, "", "", "1404/05/10"), {} };
    const ExpectedRow finished { done_text("finished", "1404/05/10", LETTER, sender), GREEN, true };

    // The done row stands last although its priority is the highest; the reopened task shows on its
    // old done date as an open row and is not counted as done; the empty date counts as overdue
    // but is drawn plain.
    QTest::newRow("the day") << "1404/05/10"
                             << QList<ExpectedRow> { awaiting, due,
                                    { overdue_text("overdue", LETTER, sender, "1404/05/08"), PEACH }, no_date, reopened,
                                    nulls, finished }
                             << counter_text(2, 3, 1);
    // Every open task due before a future day is overdue there, whatever its status.
    QTest::newRow("a future day") << "1404/05/16"
                                  << QList<ExpectedRow> { { overdue_text("awaiting", LETTER, sender, "1404/05/10"),
                                                              PEACH },
                                         { overdue_text("due", LETTER, sender, "1404/05/10"), PEACH },
                                         { overdue_text("later", LETTER, sender, "1404/05/15"), PEACH },
                                         { overdue_text("overdue", LETTER, sender, "1404/05/08"), PEACH }, no_date,
                                         { overdue_text("nulls", "", "", "1404/05/10"), PEACH } }
                                  << counter_text(6, 0, 0);
    QTest::newRow("the overdue task's own day")
        << "1404/05/08"
        << QList<ExpectedRow> { { open_text("overdue", OPEN, LETTER, sender, "1404/05/08"), {} }, no_date,
               { done_text("old done", "1404/05/08", LETTER, sender), GREEN, true } }
        << counter_text(1, 1, 1);
    QTest::newRow("a past day") << "1404/05/01" << QList<ExpectedRow> { no_date } << counter_text(1, 0, 0);
    QTest::newRow("the reopened task's new day")
        << "1404/05/20"
        << QList<ExpectedRow> { { overdue_text("awaiting", LETTER, sender, "1404/05/10"), PEACH },
               { overdue_text("due", LETTER, sender, "1404/05/10"), PEACH },
               { overdue_text("later", LETTER, sender, "1404/05/15"), PEACH },
               { overdue_text("overdue", LETTER, sender, "1404/05/08"), PEACH }, no_date, reopened,
               { overdue_text("nulls", "", "", "1404/05/10"), PEACH } }
        << counter_text(6, 1, 0);
}

void TestAgendaWindow::agenda_rows()
{
    QFETCH(QString, day);
    QFETCH(QList<ExpectedRow>, rows);
    QFETCH(QString, counters);

    const QString sender = QStringLiteral("رضا");
    auto add = [&sender](const char* title, const QString& status, const QVariant& follow, const QVariant& done_date,
                   int priority) {
        const qint64 id = insert_task({ { "title", QString::fromLatin1(title) }, { "task_type", LETTER },
            { "sender", sender }, { "status", status }, { "next_follow_date", follow }, { "done_date", done_date },
            { "priority", priority } });
        QVERIFY(id > 0);
    };
    add("awaiting", AWAITING, "1404/05/10", "", 60);
    add("due", OPEN, "1404/05/10", QVariant(), 50);
    add("later", OPEN, "1404/05/15", "", 45);
    add("overdue", OPEN, "1404/05/08", "", 40);
    add("no date", OPEN, "", "", 30);
    add("reopened", AWAITING, "1404/05/20", "1404/05/10", 20);
    QVERIFY(insert_task({ { "title", "nulls" }, { "task_type", QVariant() }, { "sender", QVariant() },
                { "status", OPEN }, { "next_follow_date", "1404/05/10" }, { "priority", 10 } })
        > 0);
    add("null date", OPEN, QVariant(), QVariant(), 15);
    add("finished", DONE, "", "1404/05/10", 70);
    add("old done", DONE, QVariant(), "1404/05/08", 80);

    window = std::make_unique<AgendaWindow>();
    QVERIFY(window->loaded());
    window->current_date = JalaliDate::from_text(day);
    QVERIFY(window->current_date.is_valid());
    window->load_tasks();

    QCOMPARE(window->date_label->text(), day);
    QCOMPARE(window->counter_label->text(), counters);
    QStringList shown;
    for (int i = 0; i < window->day_list->count(); ++i)
        shown << window->day_list->item(i)->text();
    QStringList wanted;
    for (const ExpectedRow& row : rows)
        wanted << row.text;
    QCOMPARE(shown, wanted);

    for (int i = 0; i < rows.size(); ++i) {
        const QListWidgetItem* item = window->day_list->item(i);
        const ExpectedRow& row = rows[i];
        const QString where = QStringLiteral("row %1").arg(i);
        const qint64 id = item->data(Qt::UserRole).toLongLong();
        QCOMPARE(sql_value(QStringLiteral("SELECT COALESCE(title, '') FROM tasks WHERE id = ?"), { id }).toString(),
            row.text.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 1));
        QVERIFY2(item->data(Qt::UserRole).typeId() == QMetaType::LongLong
                || item->data(Qt::UserRole).typeId() == QMetaType::Int,
            qPrintable(where));
        if (row.background.isValid())
            QVERIFY2(item->background().color() == row.background, qPrintable(where));
        else
            QVERIFY2(item->background().style() == Qt::NoBrush, qPrintable(where));
        if (row.done) {
            QCOMPARE(item->data(Qt::UserRole + 1).toString(), QStringLiteral("done"));
            QCOMPARE(item->flags(), DEFAULT_FLAGS & ~Qt::ItemIsDragEnabled);
        } else {
            QVERIFY2(!item->data(Qt::UserRole + 1).isValid(), qPrintable(where));
            QCOMPARE(item->flags(), DEFAULT_FLAGS);
        }
    }
}

// Whatever a row's kind, a task with a repeat rule carries its mark after the row's own, and a rule of
// another release does not.
void TestAgendaWindow::repeating_rows_carry_the_mark()
{
    const QString sender = QStringLiteral("رضا");
    const QString day = QStringLiteral("1404/05/10");
    auto add = [&](const char* title, const QString& status, const char* follow, const char* done_date, int priority,
                   const char* rule) {
        const qint64 id = insert_task({ { "title", QString::fromLatin1(title) }, { "task_type", LETTER },
            { "sender", sender }, { "status", status }, { "next_follow_date", QString::fromLatin1(follow) },
            { "done_date", QString::fromLatin1(done_date) }, { "priority", priority } });
        QVERIFY(id > 0);
        if (rule)
            QVERIFY(sql_exec(QStringLiteral("INSERT INTO task_repeats (task_id, rule) VALUES (?, ?)"),
                { id, QString::fromLatin1(rule) }));
    };
    add("monthly", OPEN, "1404/05/10", "", 50, "monthly");
    add("weekly late", OPEN, "1404/05/08", "", 40, "weekly");
    add("plain", OPEN, "1404/05/10", "", 30, nullptr);
    add("another release", OPEN, "1404/05/10", "", 20, "hourly");
    add("done daily", DONE, "", "1404/05/10", 10, "daily");

    window = std::make_unique<AgendaWindow>();
    QVERIFY(window->loaded());
    window->current_date = JalaliDate::from_text(day);
    window->load_tasks();

    auto marked = [](QString text) { return text.insert(text.indexOf(QLatin1Char(' ')) + 1, QStringLiteral("🔁 ")); };
    const QStringList wanted = { marked(open_text("monthly", OPEN, LETTER, sender, "1404/05/10")),
        marked(overdue_text("weekly late", LETTER, sender, "1404/05/08")),
        open_text("plain", OPEN, LETTER, sender, "1404/05/10"),
        open_text("another release", OPEN, LETTER, sender, "1404/05/10"),
        marked(done_text("done daily", "1404/05/10", LETTER, sender)) };
    QStringList shown;
    for (int i = 0; i < window->day_list->count(); ++i)
        shown << window->day_list->item(i)->text();
    QCOMPARE(shown, wanted);
    QVERIFY(shown.first().startsWith(QStringLiteral("📌 🔁 monthly\n")));
}

void TestAgendaWindow::placeholder_row()
{
    const qint64 later = insert_task({ { "title", "later" }, { "next_follow_date", "1404/05/15" }, { "priority", 7 } });
    open_day(QStringLiteral("1404/05/10"));

    QCOMPARE(window->day_list->count(), 1);
    QListWidgetItem* item = window->day_list->item(0);
    QCOMPARE(item->text(), PLACEHOLDER);
    QVERIFY(!item->data(Qt::UserRole).isValid());
    QVERIFY(!item->data(Qt::UserRole + 1).isValid());
    QCOMPARE(item->flags(), DEFAULT_FLAGS);
    QCOMPARE(item->background().style(), Qt::NoBrush);
    QCOMPARE(window->counter_label->text(), counter_text(0, 0, 0));

    // Double-clicking it opens nothing; saving the order with only it stores nothing.
    window->open_detail(window->day_list->index_of(item));
    QVERIFY(!window->detail_window);
    window->save_order();
    QVERIFY(test_support::writes_landed());
    QCOMPARE(priority_of(later), 7);
}

void TestAgendaWindow::drop_regroups_and_stores_the_order_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<int>("to_row"); // where Qt's internal move puts it
    QTest::addColumn<QStringList>("order");

    QTest::newRow("to the top") << "third" << 0 << QStringList { "third", "first", "second", "done one", "done two" };
    // Dropped among or below the Done rows, it becomes the last open row.
    QTest::newRow("among the done rows") << "second" << 4
                                         << QStringList { "first", "third", "second", "done one", "done two" };
    QTest::newRow("below the done rows") << "first" << 5
                                         << QStringList { "second", "third", "first", "done one", "done two" };
    // Every drop renumbers the day's rows, even one that moved nothing.
    QTest::newRow("nothing moved") << "second" << -1
                                   << QStringList { "first", "second", "third", "done one", "done two" };
}

void TestAgendaWindow::drop_regroups_and_stores_the_order()
{
    QFETCH(QString, dragged);
    QFETCH(int, to_row);
    QFETCH(QStringList, order);

    const QString day = QStringLiteral("1404/05/10");
    QMap<QString, qint64> ids;
    auto add = [&](const QString& title, const QString& status, int priority) {
        ids.insert(title,
            insert_task({ { "title", title }, { "status", status }, { "priority", priority },
                { "next_follow_date", status == DONE ? "" : day }, { "done_date", status == DONE ? day : "" } }));
    };
    add("first", OPEN, 3);
    add("second", AWAITING, 2);
    add("third", OPEN, 1);
    add("done one", DONE, 9);
    add("done two", DONE, 8);
    // Not on this day: its number stays.
    const qint64 elsewhere
        = insert_task({ { "title", "elsewhere" }, { "next_follow_date", "1404/06/01" }, { "priority", 500 } });

    open_day(day);
    CustomListWidget* list = window->day_list;
    QCOMPARE(list->count(), 5);
    QSignalSpy spy(window->day_list, &CustomListWidget::order_changed);

    QListWidgetItem* item = item_of(list, ids.value(dragged));
    list->setCurrentItem(item);
    drop(list, item, to_row);
    QVERIFY(test_support::writes_landed());

    QCOMPARE(spy.count(), 1);
    QList<qint64> wanted;
    for (const QString& title : order)
        wanted << ids.value(title);
    QCOMPARE(listed_ids(list), wanted);
    // From 1000 down, the Done rows too.
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(priority_of(ids.value(order[i])), 1000 - i);
    QCOMPARE(priority_of(elsewhere), 500);
    QCOMPARE(list->currentItem(), item);
    // The stored numbers give the same order on the next load.
    window->load_tasks();
    QCOMPARE(listed_ids(list), wanted);
}

void TestAgendaWindow::drop_while_a_done_row_is_current_is_refused()
{
    const QString day = QStringLiteral("1404/05/10");
    const qint64 first = insert_task({ { "title", "first" }, { "next_follow_date", day }, { "priority", 3 } });
    const qint64 second = insert_task({ { "title", "second" }, { "next_follow_date", day }, { "priority", 2 } });
    const qint64 done = insert_task({ { "title", "done" }, { "status", DONE }, { "next_follow_date", "" },
        { "done_date", day }, { "priority", 1 } });
    open_day(day);
    QSignalSpy spy(window->day_list, &CustomListWidget::order_changed);
    CustomListWidget* list = window->day_list;

    // An open row stands below the Done row, as a move would leave it; a refused drop does not
    // regroup, emits nothing and stores nothing.
    drop(list, item_of(list, first), 3);
    QVERIFY(test_support::writes_landed());
    QCOMPARE(spy.count(), 1);
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET priority = 7")));
    list->insertItem(2, list->takeItem(1));
    QCOMPARE(listed_ids(list), (QList<qint64> { second, done, first }));
    list->setCurrentItem(item_of(list, done));
    drop(list, item_of(list, done), -1);
    QVERIFY(test_support::writes_landed());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(listed_ids(list), (QList<qint64> { second, done, first }));
    QCOMPARE(sql_value(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE priority != 7")).toInt(), 0);
}

void TestAgendaWindow::drag_with_the_mouse()
{
    const QString day = QStringLiteral("1404/05/10");
    const qint64 first = insert_task({ { "title", "first" }, { "next_follow_date", day }, { "priority", 3 } });
    const qint64 second = insert_task({ { "title", "second" }, { "next_follow_date", day }, { "priority", 2 } });
    const qint64 done = insert_task({ { "title", "done" }, { "status", DONE }, { "next_follow_date", "" },
        { "done_date", day }, { "priority", 1 } });
    open_day(day);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QListWidget* list = window->day_list;

    // A Done row cannot be dragged at all.
    QVERIFY(!drag(item_of(list, done), list->visualItemRect(list->item(0)).topLeft() + QPoint(5, 3)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!list->findChild<QDrag*>());

    const QRect last = list->visualItemRect(list->item(2));
    if (!drag(item_of(list, first), QPoint(last.center().x(), last.bottom() + 6)))
        QSKIP("this platform ends every drag at once; run on a display to drag with the mouse");
    QVERIFY(test_support::writes_landed());
    QCOMPARE(listed_ids(list), (QList<qint64> { second, first, done }));
    QCOMPARE(priority_of(second), 1000);
    QCOMPARE(priority_of(first), 999);
    QCOMPARE(priority_of(done), 998);
}

void TestAgendaWindow::drop_on_each_edge_of_each_row_data()
{
    // The day lists the open rows a, b, c and below them the Done row d. A row dropped on an edge
    // goes to that side of the row; in a row's middle it goes below it, as Qt lets go there.
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("onto");
    QTest::addColumn<Edge>("edge");
    QTest::addColumn<QString>("order"); // empty: the drop is refused and nothing is stored

    const struct {
        const char* dragged;
        const char* onto;
        Edge edge;
        const char* order;
    } drops[] = {
        // A row let go on itself goes nowhere; Qt refuses that drop.
        { "a", "a", Edge::Top, "" },
        { "a", "a", Edge::Middle, "" },
        { "a", "a", Edge::Bottom, "" },
        // On the top edge of the row below it: the row stays where it was.
        { "a", "b", Edge::Top, "abcd" },
        { "a", "b", Edge::Middle, "bacd" },
        { "a", "b", Edge::Bottom, "bacd" },
        { "a", "c", Edge::Top, "bacd" },
        { "a", "c", Edge::Middle, "bcad" },
        { "a", "c", Edge::Bottom, "bcad" },
        { "a", "d", Edge::Top, "bcad" },
        // Below the Done row it becomes the last open row.
        { "a", "d", Edge::Middle, "bcad" },
        { "a", "d", Edge::Bottom, "bcad" },
        { "b", "a", Edge::Top, "bacd" },
        // On the bottom half of the row above it: the row stays where it was.
        { "b", "a", Edge::Middle, "abcd" },
        { "b", "a", Edge::Bottom, "abcd" },
        { "b", "b", Edge::Top, "" },
        { "b", "b", Edge::Middle, "" },
        { "b", "b", Edge::Bottom, "" },
        { "b", "c", Edge::Top, "abcd" },
        { "b", "c", Edge::Middle, "acbd" },
        { "b", "c", Edge::Bottom, "acbd" },
        { "b", "d", Edge::Top, "acbd" },
        { "b", "d", Edge::Middle, "acbd" },
        { "b", "d", Edge::Bottom, "acbd" },
        { "c", "a", Edge::Top, "cabd" },
        { "c", "a", Edge::Middle, "acbd" },
        { "c", "a", Edge::Bottom, "acbd" },
        { "c", "b", Edge::Top, "acbd" },
        { "c", "b", Edge::Middle, "abcd" },
        { "c", "b", Edge::Bottom, "abcd" },
        { "c", "c", Edge::Top, "" },
        { "c", "c", Edge::Middle, "" },
        { "c", "c", Edge::Bottom, "" },
        { "c", "d", Edge::Top, "abcd" },
        { "c", "d", Edge::Middle, "abcd" },
        { "c", "d", Edge::Bottom, "abcd" },
    };
    const char* const edge_names[] = { "top", "middle", "bottom" };
    for (const auto& drop : drops) {
        QTest::addRow("%s onto the %s of %s", drop.dragged, edge_names[int(drop.edge)], drop.onto)
            << QString::fromLatin1(drop.dragged) << QString::fromLatin1(drop.onto) << drop.edge
            << QString::fromLatin1(drop.order);
    }
}

void TestAgendaWindow::drop_on_each_edge_of_each_row()
{
    QFETCH(QString, dragged);
    QFETCH(QString, onto);
    QFETCH(Edge, edge);
    QFETCH(QString, order);
    // Known before any window is shown, which would cost a moment for each of the many rows above.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("this platform ends every drag at once; run on a display to drag with the mouse");

    const QString day = QStringLiteral("1404/05/10");
    // Numbers far from those a drop gives, so that a refused drop shows as numbers left alone.
    const QMap<QString, int> before { { "a", 30 }, { "b", 20 }, { "c", 10 }, { "d", 40 } };
    QMap<QString, qint64> ids;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const bool done = it.key() == QStringLiteral("d");
        ids.insert(it.key(),
            insert_task({ { "title", it.key() }, { "status", done ? DONE : OPEN }, { "priority", it.value() },
                { "next_follow_date", done ? "" : day }, { "done_date", done ? day : "" } }));
    }
    open_day(day);
    // Tall enough for every row to be on screen.
    window->resize(700, 900);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    CustomListWidget* list = window->day_list;
    QCOMPARE(listed_ids(list), (QList<qint64> { ids["a"], ids["b"], ids["c"], ids["d"] }));
    QSignalSpy spy(window->day_list, &CustomListWidget::order_changed);

    const QRect target = list->visualItemRect(item_of(list, ids.value(onto)));
    QVERIFY(list->viewport()->rect().contains(target));
    // drag() lets go one pixel below the point it is given.
    QPoint at(target.center().x(), target.center().y() - 1);
    if (edge == Edge::Top)
        at.setY(target.top() + 1);
    else if (edge == Edge::Bottom)
        at.setY(target.bottom() - 3);
    if (!drag(item_of(list, ids.value(dragged)), at))
        QSKIP("this platform ends every drag at once; run on a display to drag with the mouse");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(test_support::writes_landed());

    if (order.isEmpty()) {
        QCOMPARE(spy.count(), 0);
        QCOMPARE(listed_ids(list), (QList<qint64> { ids["a"], ids["b"], ids["c"], ids["d"] }));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(priority_of(ids.value(it.key())), it.value());
        return;
    }
    QCOMPARE(spy.count(), 1);
    QList<qint64> wanted;
    for (const QChar title : order)
        wanted << ids.value(QString(title));
    QCOMPARE(listed_ids(list), wanted);
    // The shown day from 1000 down, whether the row moved or not.
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(priority_of(ids.value(QString(order.at(i)))), 1000 - i);
    // The row let go is still the one selected.
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem*> { item_of(list, ids.value(dragged)) });
    window->load_tasks();
    QCOMPARE(listed_ids(list), wanted);
    window->hide();
}

// Assistive technology can press "next day" while a row is being dragged: the drop then finds other
// rows on screen, and moves nothing at all.
void TestAgendaWindow::day_changed_during_a_drag()
{
    const QString day = QStringLiteral("1404/05/10");
    const QString next = QStringLiteral("1404/05/11");
    const qint64 first = insert_task({ { "title", "first" }, { "next_follow_date", day }, { "priority", 3 } });
    const qint64 second = insert_task({ { "title", "second" }, { "next_follow_date", day }, { "priority", 2 } });
    const qint64 later_one = insert_task({ { "title", "later one" }, { "next_follow_date", next }, { "priority", 5 } });
    const qint64 later_two = insert_task({ { "title", "later two" }, { "next_follow_date", next }, { "priority", 4 } });
    open_day(day);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QListWidget* list = window->day_list;
    QSignalSpy spy(window->day_list, &CustomListWidget::order_changed);

    // The next day lists its own rows and, overdue by then, the two of this day.
    QList<qint64> shown;
    const QRect last = list->visualItemRect(list->item(1));
    if (!drag(item_of(list, first), QPoint(last.center().x(), last.bottom() + 6), [&] {
            window->next_day();
            shown = listed_ids(list);
        }))
        QSKIP("this platform ends every drag at once; run on a display to drag with the mouse");
    QCOMPARE(window->current_date.to_text(), next);
    QCOMPARE(shown.size(), 4);
    QCOMPARE(listed_ids(list), shown);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(priority_of(second), 2);
    QCOMPARE(priority_of(first), 3);
    QCOMPARE(priority_of(later_one), 5);
    QCOMPARE(priority_of(later_two), 4);
}

void TestAgendaWindow::failed_order_save_stores_nothing()
{
    const QString day = QStringLiteral("1404/05/10");
    const qint64 first = insert_task({ { "title", "first" }, { "next_follow_date", day }, { "priority", 3 } });
    const qint64 second = insert_task({ { "title", "second" }, { "next_follow_date", day }, { "priority", 2 } });
    const qint64 third = insert_task({ { "title", "third" }, { "next_follow_date", day }, { "priority", 1 } });
    // The second update fails, after the first one ran.
    QVERIFY(sql_exec(QStringLiteral("CREATE TRIGGER no_999 BEFORE UPDATE OF priority ON tasks WHEN NEW.priority = 999 "
                                    "BEGIN SELECT RAISE(ABORT, 'priority refused'); END")));
    open_day(day);
    CustomListWidget* list = window->day_list;

    ModalAnswerer answerer;
    list->setCurrentItem(item_of(list, third));
    drop(list, item_of(list, third), 0);
    QVERIFY(test_support::writes_landed());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, ERROR_TITLE);
    QVERIFY(answerer.seen[0].text.startsWith(STORAGE_ERROR_START));
    QVERIFY(answerer.seen[0].text.contains(QStringLiteral("priority refused")));
    QCOMPARE(priority_of(first), 3);
    QCOMPARE(priority_of(second), 2);
    QCOMPARE(priority_of(third), 1);
    // The list shows the order that is stored, not the one that was refused.
    QCOMPARE(listed_ids(list), (QList<qint64> { first, second, third }));
}

void TestAgendaWindow::day_buttons_and_refresh()
{
    const QString today = JalaliDate::today().to_text();
    const QString tomorrow = JalaliDate::today().add_days(1).to_text();
    const qint64 due_tomorrow = insert_task({ { "title", "tomorrow" }, { "next_follow_date", tomorrow } });
    window = std::make_unique<AgendaWindow>();
    QCOMPARE(window->day_list->item(0)->text(), PLACEHOLDER);

    window->next_button->click();
    QCOMPARE(window->date_label->text(), tomorrow);
    QCOMPARE(listed_ids(window->day_list), QList<qint64> { due_tomorrow });
    QCOMPARE(window->counter_label->text(), counter_text(0, 1, 0));

    // The refresh button reloads the shown day and does not go back to today.
    const qint64 added = insert_task({ { "title", "added" }, { "next_follow_date", tomorrow }, { "priority", 5 } });
    window->refresh_button->click();
    QCOMPARE(window->date_label->text(), tomorrow);
    QCOMPARE(listed_ids(window->day_list), (QList<qint64> { added, due_tomorrow }));

    window->prev_button->click();
    window->prev_button->click();
    QCOMPARE(window->date_label->text(), JalaliDate::today().add_days(-1).to_text());
    QCOMPARE(window->day_list->item(0)->text(), PLACEHOLDER);
    window->next_button->click();
    QCOMPARE(window->date_label->text(), today);
    QCOMPARE(window->current_date, JalaliDate::today());
}

void TestAgendaWindow::failing_first_load()
{
    // Something that is not a database where the database should be.
    QFile::remove(DB_FILE);
    QFile junk(DB_FILE);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    ModalAnswerer answerer;
    window = std::make_unique<AgendaWindow>();
    QVERIFY(!window->loaded());
    QVERIFY(!window->isVisible());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, ERROR_TITLE);
    QVERIFY(answerer.seen[0].text.startsWith(STORAGE_ERROR_START));
    QCOMPARE(window->day_list->count(), 0);
}

void TestAgendaWindow::failing_counts_keep_the_counter_text()
{
    const QString today = JalaliDate::today().to_text();
    insert_task({ { "title", "due" }, { "next_follow_date", today } });
    window = std::make_unique<AgendaWindow>();
    QCOMPARE(window->day_list->count(), 1);
    const QString before = window->counter_label->text();
    QCOMPARE(before, counter_text(0, 1, 0));
    QVERIFY(sql_exec(QStringLiteral("ALTER TABLE tasks RENAME TO tasks_aside")));

    ModalAnswerer answerer;
    window->next_button->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, ERROR_TITLE);
    QVERIFY(answerer.seen[0].text.contains(QStringLiteral("tasks")));
    // The list is emptied and the date moved before the counts failed; the counters stay.
    QCOMPARE(window->day_list->count(), 0);
    QCOMPARE(window->date_label->text(), JalaliDate::today().add_days(1).to_text());
    QCOMPARE(window->counter_label->text(), before);

    QVERIFY(sql_exec(QStringLiteral("ALTER TABLE tasks_aside RENAME TO tasks")));
    window->prev_button->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(window->day_list->count(), 1);
}

void TestAgendaWindow::detail_window_replaces_the_earlier_one()
{
    const QString today = JalaliDate::today().to_text();
    const qint64 done = insert_task(
        { { "title", "finished" }, { "status", DONE }, { "next_follow_date", "" }, { "done_date", today } });
    const qint64 open = insert_task({ { "title", "open" }, { "next_follow_date", today } });
    window = std::make_unique<AgendaWindow>();
    window->show();

    // A Done row opens the detail window like any other.
    Q_EMIT window->day_list->itemDoubleClicked(item_of(window->day_list, done));
    QPointer<TaskDetail> first = window->detail_window.get();
    QVERIFY(first);
    QVERIFY(first->isVisible());

    Q_EMIT window->day_list->itemDoubleClicked(item_of(window->day_list, open));
    QVERIFY(window->detail_window.get() != first.data());
    QVERIFY(window->detail_window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    window->detail_window.release();
    window->hide();
}

// Four overdue rows are four peach blocks with the list's own background between them.
void TestAgendaWindow::rows_of_one_colour_stand_apart()
{
    const QString yesterday = JalaliDate::today().add_days(-1).to_text();
    for (int i = 0; i < 4; ++i)
        QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("نامۀ اداره %1").arg(i) },
                    { QStringLiteral("next_follow_date"), yesterday } })
            > 0);
    window = std::make_unique<AgendaWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    CustomListWidget* list = window->day_list;
    QCOMPARE(list->count(), 4);
    const QImage shot = list->viewport()->grab().toImage();
    for (int row = 0; row + 1 < list->count(); ++row) {
        QCOMPARE(list->item(row)->background().color(), PEACH);
        const QRect above = list->visualItemRect(list->item(row));
        const QRect below = list->visualItemRect(list->item(row + 1));
        QVERIFY2(below.top() - above.bottom() - 1 >= 2,
            qPrintable(QStringLiteral("rows %1 and %2 touch").arg(row).arg(row + 1)));
        // What is drawn between the two is not the rows' colour.
        const int gap_y = (above.bottom() + below.top()) / 2 + 1;
        const QPoint in_gap(above.center().x(), gap_y);
        QVERIFY(QColor(shot.pixel(in_gap * shot.devicePixelRatio())) != PEACH);
    }
    window->hide();
}

void TestAgendaWindow::return_opens_the_current_row_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void TestAgendaWindow::return_opens_the_current_row()
{
    QFETCH(int, key);
    const QString today = JalaliDate::today().to_text();
    const qint64 first = insert_task({ { QStringLiteral("title"), QStringLiteral("first") },
        { QStringLiteral("next_follow_date"), today }, { QStringLiteral("priority"), 2 } });
    const qint64 second = insert_task({ { QStringLiteral("title"), QStringLiteral("second") },
        { QStringLiteral("next_follow_date"), today }, { QStringLiteral("priority"), 1 } });
    window = std::make_unique<AgendaWindow>();
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    CustomListWidget* list = window->day_list;
    list->setFocus();

    // Down to the second row, as a keyboard user gets there, and Return on it.
    list->setCurrentItem(item_of(list, first));
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentItem(), item_of(list, second));
    QTest::keyClick(list, Qt::Key(key));
    QVERIFY(window->detail_window);
    QCOMPARE(window->detail_window->task_id, second);
    QVERIFY(window->detail_window->isVisible());
    window->detail_window.release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The placeholder row of an empty day opens nothing.
    QVERIFY(sql_exec(QStringLiteral("DELETE FROM tasks")));
    window->load_tasks();
    QCOMPARE(list->count(), 1);
    list->setCurrentRow(0);
    list->setFocus();
    QTest::keyClick(list, Qt::Key(key));
    QVERIFY(!window->detail_window);
    window->hide();
}

void TestAgendaWindow::new_task_form_reloads_the_agenda()
{
    window = std::make_unique<AgendaWindow>();
    window->show();
    window->new_task_button->click();
    QPointer<TaskForm> form = window->task_form.get();
    QVERIFY(form);
    QVERIFY(form->isVisible());

    form->title_input->setText(QStringLiteral("from the agenda"));
    form->follow_input->input->setText(JalaliDate::today().to_text());
    {
        ModalAnswerer answerer;
        form->save_button->click();
        QVERIFY(test_support::writes_landed());
        QCOMPARE(answerer.seen.size(), 1);
    }
    QCOMPARE(window->day_list->count(), 1);
    QCOMPARE(window->day_list->item(0)->text().section(QLatin1Char('\n'), 0, 0), QStringLiteral("📌 from the agenda"));
    QCOMPARE(window->counter_label->text(), counter_text(0, 1, 0));

    // A second form replaces the first.
    window->new_task_button->click();
    QVERIFY(window->task_form.get() != form.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!form);
    window->task_form.release();
    window->hide();
}

QTEST_MAIN(TestAgendaWindow)
#include "tst_agenda_window.moc"
