#include "app/store/paths.h"
#include "app/store/tasks.h"
#include "forms/task/task_form.h"
#include "platform/calendar/jalali_date.h"
#include "program/start_up.h"
#include "tests/support/test_support.h"
#include "views/windows/agenda_window.h"
#include "views/windows/all_tasks.h"
#include "views/windows/today_line.h"
#include "views/windows/ui_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextLayout>

using namespace test_support;

namespace
{

QStringList declarations(const QString& style)
{
    QStringList lines;
    for (const QString& line : style.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}

int count_visible(const char* class_name)
{
    int count = 0;
    for (QWidget* widget : visible_top_levels())
        count += widget->inherits(class_name) ? 1 : 0;
    return count;
}

void process_deferred_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

enum class Kind { TaskFormKind, TaskListKind, AllTasksKind };

QPushButton* button_for(MainPage& page, Kind kind)
{
    switch (kind) {
    case Kind::TaskFormKind:
        return page.new_task_button;
    case Kind::TaskListKind:
        return page.calendar_button;
    case Kind::AllTasksKind:
        return page.all_tasks_button;
    }
    return nullptr;
}

QWidget* member_for(MainPage& page, Kind kind)
{
    switch (kind) {
    case Kind::TaskFormKind:
        return page.task_form.get();
    case Kind::TaskListKind:
        return page.agenda_window.get();
    case Kind::AllTasksKind:
        return page.all_tasks_window.get();
    }
    return nullptr;
}

const char* class_for(Kind kind)
{
    switch (kind) {
    case Kind::TaskFormKind:
        return "TaskForm";
    case Kind::TaskListKind:
        return "AgendaWindow";
    case Kind::AllTasksKind:
        return "AllTasks";
    }
    return "";
}

// The home window's widgets that have no member of their own, found by what they say or are.
struct HomeView {
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QFrame* card = nullptr;
    QLabel* footer = nullptr;

    bool found() const { return title && subtitle && card && footer; }
};

QLabel* only_label(const QWidget& window, const QString& text)
{
    const QList<QLabel*> labels = labels_saying(&window, text);
    return labels.size() == 1 ? labels.first() : nullptr;
}

HomeView find_home(const MainPage& page)
{
    HomeView view;
    view.title = only_label(page, QStringLiteral("MIRVOLAN"));
    view.subtitle = only_label(page, QStringLiteral("مدیریت و پیگیری کارها"));
    view.footer = only_label(page, PUBLISHER_ADDRESS);
    // The style sheet's hook for the card is the one way to it: a frame says nothing.
    const QList<QFrame*> cards = page.findChildren<QFrame*>(QStringLiteral("mainCard"));
    view.card = cards.size() == 1 ? cards.first() : nullptr;
    return view;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestHomeWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { start_up_like_the_program(); }
    void init() { QVERIFY(begin_window_test(data)); }
    void cleanup() { end_window_test(data); }

    void structure();
    void logo_data();
    void logo();
    void buttons_keep_their_bounds();
    void replacement_data();
    void replacement();
    void failed_load_keeps_the_earlier_window_data();
    void failed_load_keeps_the_earlier_window();
    void whole_at_its_size_under_the_theme();
    void focused_buttons_keep_their_marks_data();
    void focused_buttons_keep_their_marks();
    void today_line_data();
    void today_line();
    void today_line_read_again_on_activation();
    void today_line_counts_beside_the_window();
    void today_line_empty_on_a_storage_error_data();
    void today_line_empty_on_a_storage_error();
    void agenda_option_data();
    void agenda_option();

private:
    std::unique_ptr<TempDataFolder> data;
};

void TestHomeWindow::structure()
{
    MainPage page;
    QVERIFY(!page.isVisible());
    QCOMPARE(page.windowTitle(), QStringLiteral("پیگیری کارها"));
    QCOMPARE(page.size(), QSize(750, 600));
    QCOMPARE(page.minimumSize(), QSize(0, 0));
    QCOMPARE(page.layoutDirection(), Qt::RightToLeft);
    QCOMPARE(page.parentWidget(), nullptr);
    QVERIFY(!page.task_form && !page.agenda_window && !page.all_tasks_window && !page.backups_window);
    // Read when the window is shown, not before.
    QCOMPARE(page.today_line->text(), QString());

    // What the window shows, read as a user reads it: one column down the middle, the card's buttons
    // one under the other, and at the foot the backups button right of the address.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_VERIFY(!page.today_line->text().isEmpty());
    // The count arrives from the runner; the window lays the new line out on its next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const HomeView view = find_home(page);
    QVERIFY2(view.found(), "a heading, the card or the address is missing or not alone");
    const QList<QWidget*> footer_row = { page.backups_button, view.footer };
    QVERIFY2(one_row_right_to_left(footer_row).isEmpty(), qPrintable(one_row_right_to_left(footer_row)));
    const QList<QList<QWidget*>> column
        = { { page.logo }, { view.title }, { view.subtitle }, { page.today_line }, { view.card }, footer_row };
    QVERIFY2(rows_top_to_bottom(column).isEmpty(), qPrintable(rows_top_to_bottom(column)));
    const QList<QList<QWidget*>> card_column
        = { { page.new_task_button }, { page.calendar_button }, { page.all_tasks_button } };
    QVERIFY2(rows_top_to_bottom(card_column).isEmpty(), qPrintable(rows_top_to_bottom(card_column)));
    // Nothing else, in the window or on the card.
    QList<QWidget*> shown = shown_children(&page);
    QList<QWidget*> expected
        = { page.logo, view.title, view.subtitle, page.today_line, view.card, page.backups_button, view.footer };
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
    const QList<QPushButton*> buttons { page.new_task_button, page.calendar_button, page.all_tasks_button };
    shown = shown_children(view.card);
    expected = { page.new_task_button, page.calendar_button, page.all_tasks_button };
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);

    // The column's spacing as the eye meets it: margins of 30, a fixed gap of 10 under the logo, the
    // subtitle and today's line as one block, 30 over the card, and the room left over shared alike
    // above the logo and under the card. `between` is the column's own spacing.
    const int between = page.layout()->spacing();
    const QRect window = page.rect();
    QCOMPARE(page.layout()->contentsMargins(), QMargins(30, 30, 30, 30));
    QCOMPARE(gap_below(page.logo, view.title), 10 + between);
    QCOMPARE(gap_below(view.title, view.subtitle), between);
    QCOMPARE(gap_below(view.subtitle, page.today_line), 0);
    QCOMPARE(gap_below(page.today_line, view.card), 30 + between);
    const int above_logo = rect_in_window(page.logo).top() - 30;
    const int under_card = gap_below(view.card, view.footer) - between;
    QVERIFY2(above_logo > 30 && qAbs(above_logo - under_card) <= 1,
        qPrintable(QStringLiteral("%1 above the logo, %2 under the card").arg(above_logo).arg(under_card)));
    QCOMPARE(rect_in_window(view.footer).bottom(), window.bottom() - 30);
    // The backups button stands at the row's reading side, the address in the middle of the window.
    QCOMPARE(rect_in_window(page.backups_button).right(), window.right() - 30);
    const int footer_off_centre = rect_in_window(view.footer).center().x() - window.center().x();
    QVERIFY2(qAbs(footer_off_centre) <= 8, qPrintable(QString::number(footer_off_centre)));

    // The logo, the card and each of its buttons stand in the middle at their own width; the labels
    // span the column and centre their text.
    for (QWidget* centred : { static_cast<QWidget*>(page.logo), static_cast<QWidget*>(view.card) }) {
        const QRect rect = rect_in_window(centred);
        QVERIFY2(qAbs(rect.center().x() - window.center().x()) <= 1 && rect.width() < window.width() - 60,
            qPrintable(QStringLiteral("%1 at x %2..%3")
                           .arg(centred->metaObject()->className())
                           .arg(rect.left())
                           .arg(rect.right())));
    }
    for (QPushButton* button : buttons) {
        const QRect rect = rect_in_window(button);
        QVERIFY(qAbs(rect.center().x() - rect_in_window(view.card).center().x()) <= 1);
    }
    QCOMPARE(gap_below(page.new_task_button, page.calendar_button), 14);
    QCOMPARE(gap_below(page.calendar_button, page.all_tasks_button), 14);
    for (QLabel* label : { view.title, view.subtitle, static_cast<QLabel*>(page.today_line) })
        QCOMPARE(rect_in_window(label).width(), window.width() - 60);
    QCOMPARE(page.logo->alignment(), Qt::AlignCenter);

    QCOMPARE(view.title->alignment(), Qt::AlignCenter);
    QCOMPARE(declarations(view.title->styleSheet()),
        (QStringList { "font-size:28px;", "font-weight:bold;", "color:#102A43;" }));
    QCOMPARE(view.subtitle->alignment(), Qt::AlignCenter);
    QCOMPARE(declarations(view.subtitle->styleSheet()), (QStringList { "font-size:16px;", "color:#486581;" }));
    QCOMPARE(page.today_line->textFormat(), Qt::PlainText);
    QCOMPARE(page.today_line->alignment(), Qt::AlignCenter);

    QCOMPARE(view.card->frameShape(), QFrame::NoFrame);
    const QStringList texts { QStringLiteral("\u2795 ثبت کار جدید"), QStringLiteral("\U0001F4C5 تقویم کارها"),
        QStringLiteral("\U0001F4C1 همه کارها") };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(buttons[i]->text(), texts[i]);
        QCOMPARE(buttons[i]->minimumHeight(), 55);
        QCOMPARE(buttons[i]->maximumWidth(), 420);
        QCOMPARE(buttons[i]->objectName(), QString());
    }

    QCOMPARE(page.backups_button->text(), QStringLiteral("\U0001F5C2 پشتیبان\u200Cها"));
    QCOMPARE(page.backups_button->objectName(), QStringLiteral("secondaryButton"));
    QVERIFY(!view.footer->text().isEmpty());
    QCOMPARE(view.footer->textFormat(), Qt::PlainText);
    QVERIFY(!view.footer->openExternalLinks());
    QCOMPARE(view.footer->alignment(), Qt::AlignCenter);
    QCOMPARE(declarations(view.footer->styleSheet()), (QStringList { "color:#486581;", "font-size:14px;" }));

    // What a screen reader says of each: the buttons without a name of their own are heard by their text.
    const QList<std::pair<QWidget*, QString>> names = {
        { page.logo, QStringLiteral("نشان برنامه") },
        { view.title, QStringLiteral("MIRVOLAN") },
        { view.subtitle, QStringLiteral("مدیریت و پیگیری کارها") },
        { page.today_line, page.today_line->text() },
        { page.new_task_button, texts[0] },
        { page.calendar_button, texts[1] },
        { page.all_tasks_button, texts[2] },
        { page.backups_button, QStringLiteral("پشتیبان\u200Cها") },
        { view.footer, PUBLISHER_ADDRESS },
    };
    for (const auto& [widget, name] : names)
        QCOMPARE(heard_name(widget), name);
    page.close();
}

void TestHomeWindow::logo_data()
{
    QTest::addColumn<QSize>("image"); // empty: no file; negative: a file that is not an image
    QTest::addColumn<QSize>("shown"); // empty: no pixmap

    QTest::newRow("no logo file") << QSize() << QSize();
    QTest::newRow("not an image") << QSize(-1, -1) << QSize();
    QTest::newRow("wide logo shrinks") << QSize(360, 180) << QSize(180, 90);
    QTest::newRow("small logo grows") << QSize(90, 45) << QSize(180, 90);
    QTest::newRow("tall logo") << QSize(100, 400) << QSize(45, 180);
    QTest::newRow("square logo") << QSize(500, 500) << QSize(180, 180);
}

void TestHomeWindow::logo()
{
    QFETCH(QSize, image);
    QFETCH(QSize, shown);
    const QString path = QDir::current().filePath(QStringLiteral("assets/logo.jpg"));
    if (image.isValid() || image == QSize(-1, -1))
        QVERIFY(QDir::current().mkpath(QStringLiteral("assets")));
    if (image == QSize(-1, -1)) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    } else if (image.isValid()) {
        QImage picture(image, QImage::Format_RGB32);
        picture.fill(QColor(16, 42, 67));
        QVERIFY(picture.save(path, "JPG"));
    }

    MainPage page;
    const QPixmap pixmap = page.logo->pixmap();
    if (shown.isEmpty()) {
        QVERIFY(pixmap.isNull());
    } else {
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.size(), shown);
    }
    // Missing or not, the logo keeps its place in the column: in the middle, over the title.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const HomeView view = find_home(page);
    QVERIFY(view.found());
    const QList<QList<QWidget*>> column = { { page.logo }, { view.title } };
    QVERIFY2(rows_top_to_bottom(column).isEmpty(), qPrintable(rows_top_to_bottom(column)));
    QCOMPARE(gap_below(page.logo, view.title), 10 + page.layout()->spacing());
    QVERIFY(qAbs(rect_in_window(page.logo).center().x() - page.rect().center().x()) <= 1);
    page.close();
}

void TestHomeWindow::buttons_keep_their_bounds()
{
    for (const QSize size : { QSize(900, 600), QSize(1600, 1000), QSize(300, 200) }) {
        MainPage page;
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (QPushButton* button : { page.new_task_button, page.calendar_button, page.all_tasks_button }) {
            QVERIFY2(button->width() <= 420, qPrintable(QString::number(button->width())));
            QVERIFY2(button->height() >= 55, qPrintable(QString::number(button->height())));
        }
    }
}

void TestHomeWindow::replacement_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("close_first"); // the user closed the earlier window before the second press

    QTest::newRow("new-task form") << Kind::TaskFormKind << false;
    QTest::newRow("day agenda") << Kind::TaskListKind << false;
    QTest::newRow("all-tasks browser") << Kind::AllTasksKind << false;
    QTest::newRow("day agenda closed by the user") << Kind::TaskListKind << true;
    QTest::newRow("new-task form closed by the user") << Kind::TaskFormKind << true;
}

void TestHomeWindow::replacement()
{
    QFETCH(Kind, kind);
    QFETCH(bool, close_first);

    MainPage page;
    page.show();
    QPushButton* button = button_for(page, kind);
    QTest::mouseClick(button, Qt::LeftButton);
    QPointer<QWidget> first = member_for(page, kind);
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->parentWidget(), nullptr);
    QCOMPARE(count_visible(class_for(kind)), 1);
    if (close_first) {
        first->close();
        QVERIFY(first); // closing only hides
    }

    QTest::mouseClick(button, Qt::LeftButton);
    QPointer<QWidget> second = member_for(page, kind);
    QVERIFY(second);
    QVERIFY(second != first);
    QVERIFY(second->isVisible());
    QVERIFY(!first || !first->isVisible());
    process_deferred_deletes();
    QVERIFY(first.isNull());
    QVERIFY(second);
    QCOMPARE(count_visible(class_for(kind)), 1);

    // The other kinds are untouched.
    for (Kind other : { Kind::TaskFormKind, Kind::TaskListKind, Kind::AllTasksKind }) {
        if (other != kind)
            QCOMPARE(member_for(page, other), nullptr);
    }
}

void TestHomeWindow::failed_load_keeps_the_earlier_window_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("day agenda") << Kind::TaskListKind;
    QTest::newRow("all-tasks browser") << Kind::AllTasksKind;
}

void TestHomeWindow::failed_load_keeps_the_earlier_window()
{
    QFETCH(Kind, kind);

    MainPage page;
    page.show();
    QTest::mouseClick(button_for(page, kind), Qt::LeftButton);
    QPointer<QWidget> first = member_for(page, kind);
    QVERIFY(first && first->isVisible());

    // The database file is damaged while the program runs.
    QVERIFY(QFile::remove(DB_FILE));
    {
        QFile file(DB_FILE);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    ModalAnswerer answerer(QMessageBox::Ok);
    QTest::mouseClick(button_for(page, kind), Qt::LeftButton);
    process_deferred_deletes();

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QStringLiteral("خطا"));
    QVERIFY2(answerer.seen[0].text.startsWith(QStringLiteral("خطا در دسترسی به پایگاه داده")),
        qPrintable(answerer.seen[0].text));
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(member_for(page, kind), first.data());
    QCOMPARE(count_visible(class_for(kind)), 1);
}

// Start-up loads the program's own font and the theme names it; the home window, logo and all, then
// opens at 900 x 600 with every label and button at its full height and inside the window.
void TestHomeWindow::whole_at_its_size_under_the_theme()
{
    QVERIFY(QDir(data->resources()).mkpath(QStringLiteral("assets")));
    QVERIFY(QFile::copy(QStringLiteral(VANTOREL_SOURCE_DIR "/assets/logo.jpg"),
        QDir(data->resources()).filePath(QStringLiteral("assets/logo.jpg"))));
    QVERIFY(!test_support::theme_sheet().isEmpty());
    const test_support::SheetGuard guard(test_support::theme_sheet());
    const QString today = JalaliDate::today().to_text();
    for (int i = 0; i < 12; ++i)
        QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("کار") },
                    { QStringLiteral("next_follow_date"), i < 3 ? QStringLiteral("1399/01/01") : today } })
            > 0);
    MainPage page;
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(QFontInfo(page.font()).family(), QStringLiteral("Vazirmatn"));
    QVERIFY(!page.logo->pixmap().isNull());
    QCOMPARE(page.size(), QSize(900, 600));

    QTRY_COMPARE(page.today_line->text(), QStringLiteral("📌 امروز: 9   🟠 عقب\u200cافتاده: 3"));
    // The count arrives from the runner; the window lays the new line out on its next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const HomeView view = find_home(page);
    QVERIFY(view.found());
    // The window shows its column and the backups button, and nothing else.
    const QList<QWidget*> column = { page.logo, view.title, view.subtitle, page.today_line, view.card, view.footer };
    QList<QWidget*> shown = shown_children(&page);
    QList<QWidget*> expected = column;
    expected << page.backups_button;
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
    // The backups button shares the footer's row: the address alone stands in the column, in the middle
    // of the window whatever the button beside it.
    QVERIFY(qAbs(view.footer->geometry().center().x() - page.rect().center().x()) <= 8);
    QList<QWidget*> whole = column;
    whole << page.new_task_button << page.calendar_button << page.all_tasks_button << page.backups_button;
    for (QWidget* widget : whole) {
        const QRect in_window = rect_in_window(widget);
        QVERIFY2(page.rect().contains(in_window), widget->metaObject()->className());
        QVERIFY2(widget->height() >= widget->sizeHint().height(),
            qPrintable(QStringLiteral("%1: %2 < %3")
                           .arg(QString::fromLatin1(widget->metaObject()->className()))
                           .arg(widget->height())
                           .arg(widget->sizeHint().height())));
    }
    // The theme keeps the card's buttons at their own height.
    for (QPushButton* button : { page.new_task_button, page.calendar_button, page.all_tasks_button })
        QVERIFY2(button->height() >= 55, qPrintable(QString::number(button->height())));
    // Top to bottom without overlapping.
    QList<QList<QWidget*>> rows;
    for (QWidget* widget : column)
        rows << QList<QWidget*> { widget };
    QVERIFY2(rows_top_to_bottom(rows).isEmpty(), qPrintable(rows_top_to_bottom(rows)));
    page.close();
}

void TestHomeWindow::focused_buttons_keep_their_marks_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("text");
    // The program's own font, and the desktop fonts it replaced, whose marks reach higher.
    for (const char* family : { "Vazirmatn", "DejaVu Sans", "Noto Sans Arabic" }) {
        for (const char* text : { "تأیید", "آیا", "إذن", "ـِّ" })
            QTest::addRow("%s, %s", family, text) << QString::fromLatin1(family) << QString::fromUtf8(text);
    }
}

// A button draws its text in its contents, and clips it there once the line does not fit: a focused
// "تأیید" that shows "تایید" has lost its hamza to the focus border, which took its width from the
// contents. Focused or not, the text's whole line must fit.
void TestHomeWindow::focused_buttons_keep_their_marks()
{
    QFETCH(QString, family);
    QFETCH(QString, text);

    const test_support::SheetGuard guard(
        test_support::theme_sheet() + QStringLiteral("\nQWidget { font-family: \"%1\"; }").arg(family));
    QMessageBox box(
        QMessageBox::Information, QStringLiteral("موفق"), QStringLiteral("کار با موفقیت ذخیره شد"), QMessageBox::Ok);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QPushButton* ok = qobject_cast<QPushButton*>(box.button(QMessageBox::Ok));
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("تأیید"));
    ok->setText(text);
    box.adjustSize();
    QCoreApplication::processEvents();

    for (const bool focused : { false, true }) {
        if (focused) {
            QApplication::setActiveWindow(&box);
            QVERIFY(QTest::qWaitForWindowActive(&box));
            ok->setFocus(Qt::TabFocusReason);
            QVERIFY(ok->hasFocus());
        } else {
            ok->clearFocus();
        }
        QStyleOptionButton option;
        option.initFrom(ok);
        option.text = ok->text();
        const QRect contents = ok->style()->subElementRect(QStyle::SE_PushButtonContents, &option, ok);
        QTextLayout layout(text, ok->font());
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const QString state = focused ? QStringLiteral("focused") : QStringLiteral("not focused");
        QVERIFY2(line.height() <= contents.height(),
            qPrintable(QStringLiteral("%1: a line of %2 in %3").arg(state).arg(line.height()).arg(contents.height())));
        QVERIFY2(line.naturalTextWidth() <= contents.width(),
            qPrintable(
                QStringLiteral("%1: %2 wide in %3").arg(state).arg(line.naturalTextWidth()).arg(contents.width())));
    }
    box.close();
}

void TestHomeWindow::today_line_data()
{
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QString>("line");

    const QString today = JalaliDate::today().to_text();
    const QString yesterday = JalaliDate::today().add_days(-1).to_text();
    const QString tomorrow = JalaliDate::today().add_days(1).to_text();
    QTest::newRow("nothing") << QStringList {} << QStringList {}
                             << QStringLiteral("📌 امروز: 0   🟠 عقب\u200cافتاده: 0");
    QTest::newRow("four due, one overdue")
        << QStringList { today, today, today, today, yesterday }
        << QStringList { STATUS_OPEN, STATUS_AWAITING, STATUS_OPEN, STATUS_OPEN, STATUS_OPEN }
        << QStringLiteral("📌 امروز: 4   🟠 عقب\u200cافتاده: 1");
    QTest::newRow("done and tomorrow's do not count")
        << QStringList { today, yesterday, tomorrow, today }
        << QStringList { STATUS_DONE, STATUS_DONE, STATUS_OPEN, STATUS_OPEN }
        << QStringLiteral("📌 امروز: 1   🟠 عقب\u200cافتاده: 0");
}

void TestHomeWindow::today_line()
{
    QFETCH(QStringList, dates);
    QFETCH(QStringList, statuses);
    QFETCH(QString, line);
    for (int i = 0; i < dates.size(); ++i)
        QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("کار") },
                    { QStringLiteral("next_follow_date"), dates[i] }, { QStringLiteral("status"), statuses[i] } })
            > 0);
    MainPage page;
    page.show();
    QTRY_COMPARE(page.today_line->text(), line);
    // The agenda's own counters for today say the same.
    const Result<AgendaCounts> agenda = count_agenda(JalaliDate::today().to_text());
    QVERIFY(agenda.ok());
    QCOMPARE(line,
        QStringLiteral("📌 امروز: %1   🟠 عقب\u200cافتاده: %2")
            .arg(agenda->today)
            .arg(agenda->overdue));
    page.close();
}

void TestHomeWindow::today_line_read_again_on_activation()
{
    const QString today = JalaliDate::today().to_text();
    MainPage page;
    page.show();
    QTRY_COMPARE(page.today_line->text(), QStringLiteral("📌 امروز: 0   🟠 عقب\u200cافتاده: 0"));
    QVERIFY(insert_task(
                { { QStringLiteral("title"), QStringLiteral("کار") }, { QStringLiteral("next_follow_date"), today } })
        > 0);
    // Another window had the focus; the home window's line stays as it was until it is active again.
    QCOMPARE(page.today_line->text(), QStringLiteral("📌 امروز: 0   🟠 عقب\u200cافتاده: 0"));
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&page, &activate);
    QTRY_COMPARE(page.today_line->text(), QStringLiteral("📌 امروز: 1   🟠 عقب\u200cافتاده: 0"));
    page.close();
}

// The count reads every open task, so the window shows before it is done; a window closed while it
// runs ends it, and a line asked again while it runs counts once more when it is done.
void TestHomeWindow::today_line_counts_beside_the_window()
{
    const QString today = JalaliDate::today().to_text();
    QVERIFY(insert_task(
                { { QStringLiteral("title"), QStringLiteral("کار") }, { QStringLiteral("next_follow_date"), today } })
        > 0);
    {
        MainPage closed_at_once;
        closed_at_once.show();
        QVERIFY(closed_at_once.today_line->counting());
    }
    MainPage page;
    page.show();
    QVERIFY(page.today_line->counting());
    QVERIFY(insert_task(
                { { QStringLiteral("title"), QStringLiteral("کار") }, { QStringLiteral("next_follow_date"), today } })
        > 0);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&page, &activate);
    QTRY_COMPARE(page.today_line->text(), QStringLiteral("📌 امروز: 2   🟠 عقب\u200cافتاده: 0"));
    QVERIFY(!page.today_line->counting());
    page.close();
}

void TestHomeWindow::today_line_empty_on_a_storage_error_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("locked by another program") << "locked";
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("gone") << "missing";
}

void TestHomeWindow::today_line_empty_on_a_storage_error()
{
    QFETCH(QString, damage);
    QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("کار") },
                { QStringLiteral("next_follow_date"), JalaliDate::today().to_text() } })
        > 0);
    MainPage page;
    page.show();
    QTRY_VERIFY(!page.today_line->text().isEmpty());

    std::unique_ptr<ForeignLock> lock;
    if (damage == QLatin1String("locked")) {
        lock = std::make_unique<ForeignLock>(DB_FILE, "BEGIN EXCLUSIVE");
        QVERIFY(lock->ok());
    } else if (damage == QLatin1String("garbage")) {
        QVERIFY(write_all(DB_FILE, QByteArray("not a database\n").repeated(100)));
    } else {
        QVERIFY(QFile::remove(DB_FILE));
    }
    ModalAnswerer answerer;
    QSignalSpy counted(page.today_line, &TodayLine::counted);
    page.today_line->refresh();
    // The count runs beside the window, and does not wait on another program's lock (the store's
    // usual wait is five seconds).
    QVERIFY(page.today_line->counting());
    QVERIFY(counted.wait(4000));
    QCOMPARE(page.today_line->text(), QString());
    QCOMPARE(answerer.seen.size(), 0);
    if (damage == QLatin1String("missing"))
        QVERIFY(!QFileInfo::exists(DB_FILE));
    lock.reset();
    page.close();
}

void TestHomeWindow::agenda_option_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("agenda");
    QTest::newRow("no option") << QStringList { QStringLiteral("vantorel") } << false;
    QTest::newRow("--agenda") << QStringList { QStringLiteral("vantorel"), QStringLiteral("--agenda") } << true;
    QTest::newRow("Qt's own options only")
        << QStringList { QStringLiteral("vantorel"), QStringLiteral("-style"), QStringLiteral("fusion") } << false;
    QTest::newRow("the program's name is no option") << QStringList { QStringLiteral("--agenda") } << false;
}

void TestHomeWindow::agenda_option()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, agenda);
    const auto home = start_up::build_home_window();
    home->show();
    start_up::open_asked_windows(*home, arguments);
    QCOMPARE(bool(home->agenda_window), agenda);
    QCOMPARE(count_visible("AgendaWindow"), agenda ? 1 : 0);
    if (agenda) {
        QCOMPARE(home->agenda_window->current_date, JalaliDate::today());
        QVERIFY(home->isVisible());
    }
    home->agenda_window.release();
    home->close();
}

QTEST_MAIN(TestHomeWindow)
#include "tst_home_window.moc"
