#include "app/paths.h"
#include "app/store/tasks.h"
#include "forms/task_form.h"
#include "platform/jalali_date.h"
#include "tests/support/test_support.h"
#include "views/all_tasks.h"
#include "views/start_up.h"
#include "views/task_list.h"
#include "views/today_line.h"
#include "views/ui_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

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

QLabel* label_at(QLayout* layout, int index)
{
    return qobject_cast<QLabel*>(layout->itemAt(index)->widget());
}

// Stretch or fixed spacing in a vertical layout.
struct Gap {
    bool stretch;
    int height;
};

Gap gap_at(QBoxLayout* layout, int index)
{
    QSpacerItem* spacer = layout->itemAt(index)->spacerItem();
    if (!spacer)
        return { false, -1 };
    return { spacer->sizePolicy().verticalPolicy() == QSizePolicy::Expanding, spacer->sizeHint().height() };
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
        return page.task_list.get();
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
        return "TaskList";
    case Kind::AllTasksKind:
        return "AllTasks";
    }
    return "";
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
    QVERIFY(!page.task_form && !page.task_list && !page.all_tasks_window && !page.backups_window);

    auto* layout = qobject_cast<QVBoxLayout*>(page.layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(30, 30, 30, 30));
    QCOMPARE(layout->count(), 9);

    QVERIFY(gap_at(layout, 0).stretch);
    QCOMPARE(layout->itemAt(1)->widget(), page.logo);
    QCOMPARE(layout->itemAt(1)->alignment(), Qt::AlignCenter);
    QCOMPARE(page.logo->alignment(), Qt::AlignCenter);
    QVERIFY(!gap_at(layout, 2).stretch);
    QCOMPARE(gap_at(layout, 2).height, 10);

    QLabel* title = label_at(layout, 3);
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("MIRVOLAN"));
    QCOMPARE(title->alignment(), Qt::AlignCenter);
    QCOMPARE(
        declarations(title->styleSheet()), (QStringList { "font-size:28px;", "font-weight:bold;", "color:#102A43;" }));

    auto* subtitle_block = qobject_cast<QVBoxLayout*>(layout->itemAt(4)->layout());
    QVERIFY(subtitle_block);
    QCOMPARE(subtitle_block->count(), 2);
    QCOMPARE(subtitle_block->spacing(), 0);
    QLabel* subtitle = label_at(subtitle_block, 0);
    QVERIFY(subtitle);
    QCOMPARE(subtitle->text(), QStringLiteral("مدیریت و پیگیری کارها"));
    QCOMPARE(subtitle->alignment(), Qt::AlignCenter);
    QCOMPARE(declarations(subtitle->styleSheet()), (QStringList { "font-size:16px;", "color:#486581;" }));

    QCOMPARE(subtitle_block->itemAt(1)->widget(), page.today_line);
    QCOMPARE(page.today_line->textFormat(), Qt::PlainText);
    QCOMPARE(page.today_line->alignment(), Qt::AlignCenter);
    // Read when the window is shown, not before.
    QCOMPARE(page.today_line->text(), QString());

    QVERIFY(!gap_at(layout, 5).stretch);
    QCOMPARE(gap_at(layout, 5).height, 30);

    auto* card = qobject_cast<QFrame*>(layout->itemAt(6)->widget());
    QVERIFY(card);
    QCOMPARE(layout->itemAt(6)->alignment(), Qt::AlignCenter);
    QCOMPARE(card->objectName(), QStringLiteral("mainCard"));
    QCOMPARE(card->frameShape(), QFrame::NoFrame);
    auto* card_layout = qobject_cast<QVBoxLayout*>(card->layout());
    QVERIFY(card_layout);
    QCOMPARE(card_layout->spacing(), 14);
    QCOMPARE(card_layout->count(), 3);
    const QList<QPushButton*> buttons { page.new_task_button, page.calendar_button, page.all_tasks_button };
    const QStringList texts { QStringLiteral("\u2795 ثبت کار جدید"), QStringLiteral("\U0001F4C5 تقویم کارها"),
        QStringLiteral("\U0001F4C1 همه کارها") };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(card_layout->itemAt(i)->widget(), buttons[i]);
        QCOMPARE(card_layout->itemAt(i)->alignment(), Qt::AlignCenter);
        QCOMPARE(buttons[i]->text(), texts[i]);
        QCOMPARE(buttons[i]->minimumHeight(), 55);
        QCOMPARE(buttons[i]->maximumWidth(), 420);
        QCOMPARE(buttons[i]->objectName(), QString());
    }

    QVERIFY(gap_at(layout, 7).stretch);
    QCOMPARE(layout->stretch(0), layout->stretch(7));

    // The footer's row: the secondary backups button, then the address.
    auto* footer_row = qobject_cast<QGridLayout*>(layout->itemAt(8)->layout());
    QVERIFY(footer_row);
    QCOMPARE(footer_row->count(), 2);
    QCOMPARE(footer_row->itemAtPosition(0, 0)->widget(), page.backups_button);
    QCOMPARE(footer_row->columnStretch(0), footer_row->columnStretch(2));
    QCOMPARE(page.backups_button->text(), QStringLiteral("\U0001F5C2 پشتیبان\u200Cها"));
    QCOMPARE(page.backups_button->objectName(), QStringLiteral("secondaryButton"));
    auto* footer = qobject_cast<QLabel*>(footer_row->itemAtPosition(0, 1)->widget());
    QVERIFY(footer);
    QCOMPARE(footer->text(), PUBLISHER_ADDRESS);
    QVERIFY(!footer->text().isEmpty());
    QCOMPARE(footer->textFormat(), Qt::PlainText);
    QVERIFY(!footer->openExternalLinks());
    QCOMPARE(footer->alignment(), Qt::AlignCenter);
    QCOMPARE(declarations(footer->styleSheet()), (QStringList { "color:#486581;", "font-size:14px;" }));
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
    // Missing or not, the logo keeps its place in the column.
    QCOMPARE(page.layout()->itemAt(1)->widget(), page.logo);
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

    QList<QWidget*> column;
    for (int i = 0; i < page.layout()->count(); ++i) {
        QLayoutItem* item = page.layout()->itemAt(i);
        if (QWidget* widget = item->widget())
            column << widget;
        for (int j = 0; item->layout() && j < item->layout()->count(); ++j)
            column << item->layout()->itemAt(j)->widget();
    }
    QCOMPARE(column.size(), 7);
    QTRY_COMPARE(page.today_line->text(), QStringLiteral("📌 امروز: 9   🟠 عقب\u200cافتاده: 3"));
    // The count arrives from the runner; the window lays the new line out on its next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The backups button shares the footer's row: the address alone stands in the column, in the middle
    // of the window whatever the button beside it.
    QVERIFY(column.removeOne(page.backups_button));
    QVERIFY(qAbs(column.last()->geometry().center().x() - page.rect().center().x()) <= 8);
    column << page.new_task_button << page.calendar_button << page.all_tasks_button << page.backups_button;
    for (QWidget* widget : column) {
        const QRect in_window(widget->mapTo(&page, QPoint(0, 0)), widget->size());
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
    for (int i = 1; i < 6; ++i)
        QVERIFY(column[i]->geometry().top() >= column[i - 1]->geometry().bottom());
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
    QCOMPARE(bool(home->task_list), agenda);
    QCOMPARE(count_visible("TaskList"), agenda ? 1 : 0);
    if (agenda) {
        QCOMPARE(home->task_list->current_date, JalaliDate::today());
        QVERIFY(home->isVisible());
    }
    home->task_list.release();
    home->close();
}

QTEST_MAIN(TestHomeWindow)
#include "tst_home_window.moc"
