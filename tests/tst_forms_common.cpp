// What every form that writes to the store does alike, one table over the new-task, edit and
// follow-up forms.

#include "app/store/paths.h"
#include "forms/dialogs/background_write.h"
#include "tests/support/form_cases.h"
#include "tests/support/store_support.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <memory>

using test_support::FormKind;
using test_support::FormUnderTest;
using test_support::ModalAnswerer;
using test_support::SeenModal;

Q_DECLARE_METATYPE(FormKind)

namespace
{

const QString ERROR_TITLE = QStringLiteral("خطا");
const QString SUCCESS_TITLE = QStringLiteral("موفق");
const QString STORAGE_ERROR_START = QStringLiteral("خطا در دسترسی");
// Where the database file goes while a folder stands in its place.
const QString AWAY_SUFFIX = QStringLiteral(".away");

} // namespace

class TestFormsCommon final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void box_then_listeners_then_close_data();
    void box_then_listeners_then_close();
    void failing_store_keeps_the_form_data();
    void failing_store_keeps_the_form();
    void save_waits_beside_another_programs_lock_data();
    void save_waits_beside_another_programs_lock();
    void lock_held_too_long_says_so_and_keeps_the_form();

private:
    std::unique_ptr<test_support::TempDataFolder> data;
    std::unique_ptr<FormUnderTest> form;
};

void TestFormsCommon::initTestCase()
{
    test_support::start_up_like_the_program();
}

void TestFormsCommon::init()
{
    QVERIFY(test_support::begin_window_test(data));
}

void TestFormsCommon::cleanup()
{
    form.reset();
    test_support::end_window_test(data);
}

void TestFormsCommon::box_then_listeners_then_close_data()
{
    QTest::addColumn<FormKind>("kind");
    for (const auto& [name, kind] : test_support::every_form())
        QTest::newRow(qPrintable(name)) << kind;
}

// Listeners reload while the form is still there, after the user has read the success box and with
// the save committed; the form closes last.
void TestFormsCommon::box_then_listeners_then_close()
{
    QFETCH(FormKind, kind);
    form = FormUnderTest::build(kind);
    QVERIFY(form);
    form->window()->show();

    ModalAnswerer answerer;
    QList<SeenModal> seen_when_told;
    bool modal_open_when_told = true;
    bool visible_when_told = false;
    bool stored_when_told = false;
    form->on_told = [&] {
        seen_when_told = answerer.seen;
        modal_open_when_told = QApplication::activeModalWidget() != nullptr;
        visible_when_told = form->window()->isVisible();
        stored_when_told = form->saved_in_store();
    };
    QTest::mouseClick(form->save_button(), Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    QCOMPARE(form->told, 1);
    QCOMPARE(seen_when_told.size(), 1);
    QCOMPARE(seen_when_told.first().title, SUCCESS_TITLE);
    QCOMPARE(seen_when_told.first().text, form->success_text());
    QVERIFY(!modal_open_when_told);
    QVERIFY(visible_when_told);
    QVERIFY(stored_when_told);
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(!form->window()->isVisible());
}

void TestFormsCommon::failing_store_keeps_the_form_data()
{
    QTest::addColumn<FormKind>("kind");
    // Empty: the database file is a folder; else the trigger's event, refused with `message`.
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("message");
    for (const auto& [name, kind] : test_support::every_form()) {
        QTest::addRow("%s, database file is a folder", qPrintable(name)) << kind << QString() << QString();
    }
    QTest::newRow("new task, insert refused") << FormKind::NewTask << "INSERT ON tasks"
                                              << "tasks are read-only today";
    QTest::newRow("edit task, update refused") << FormKind::EditTask << "UPDATE ON tasks"
                                               << "refused by test";
    QTest::newRow("follow-up, insert refused") << FormKind::FollowUp << "INSERT ON followups"
                                               << "refused by test";
    QTest::newRow("follow-up, task update refused after the insert") << FormKind::FollowUp << "UPDATE ON tasks"
                                                                     << "refused by test";
}

// One error box, nothing written, nothing told, the form open with what the user entered; once the
// store works again the same form saves once.
void TestFormsCommon::failing_store_keeps_the_form()
{
    QFETCH(FormKind, kind);
    QFETCH(QString, refused);
    QFETCH(QString, message);

    form = FormUnderTest::build(kind);
    QVERIFY(form);
    form->window()->show();
    const QStringList entered = form->entered();
    const QStringList before = test_support::store_snapshot();
    QVERIFY(!before.isEmpty() || kind == FormKind::NewTask);

    if (refused.isEmpty()) {
        QVERIFY(QFile::rename(DB_FILE, DB_FILE + AWAY_SUFFIX));
        QVERIFY(QDir().mkpath(DB_FILE));
    } else {
        QVERIFY(test_support::sql_exec(
            QStringLiteral("CREATE TRIGGER refuse BEFORE %1 BEGIN SELECT RAISE(ABORT, '%2'); END")
                .arg(refused, message)));
    }

    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button(), Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    QCOMPARE(answerer.seen.size(), 1);
    const SeenModal& error = answerer.seen.first();
    QCOMPARE(error.title, ERROR_TITLE);
    QVERIFY2(error.text.startsWith(STORAGE_ERROR_START), qPrintable(error.text));
    QVERIFY2(error.text.contains(message), qPrintable(error.text));
    QCOMPARE(form->told, 0);
    QVERIFY(form->window()->isVisible());
    QCOMPARE(form->entered(), entered);

    // The store as it was, then the same form saves its one change.
    if (refused.isEmpty()) {
        QVERIFY(QDir(DB_FILE).removeRecursively());
        QVERIFY(QFile::rename(DB_FILE + AWAY_SUFFIX, DB_FILE));
    } else {
        QVERIFY(test_support::sql_exec(QStringLiteral("DROP TRIGGER refuse")));
    }
    QCOMPARE(test_support::store_snapshot(), before);
    QVERIFY(!form->saved_in_store());

    QTest::mouseClick(form->save_button(), Qt::LeftButton);
    QVERIFY(test_support::writes_landed());
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[1].title, SUCCESS_TITLE);
    QCOMPARE(form->told, 1);
    QVERIFY(form->saved_in_store());
    QVERIFY(!form->window()->isVisible());
}

void TestFormsCommon::save_waits_beside_another_programs_lock_data()
{
    QTest::addColumn<FormKind>("kind");
    for (const auto& [name, kind] : test_support::every_form())
        QTest::newRow(qPrintable(name)) << kind;
}

// Another program holds the write lock: the click returns at once, the window keeps answering and after
// a moment says that it waits; a second click adds nothing; when the lock goes the save lands, once.
void TestFormsCommon::save_waits_beside_another_programs_lock()
{
    QFETCH(FormKind, kind);
    form = FormUnderTest::build(kind);
    QVERIFY(form);
    form->window()->show();
    const QStringList before = test_support::store_snapshot();
    auto lock = std::make_unique<test_support::ForeignLock>(DB_FILE, "BEGIN IMMEDIATE");
    QVERIFY(lock->ok());

    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button(), Qt::LeftButton);
    auto* write = form->window()->findChild<BackgroundWrite*>();
    QVERIFY(write);
    QVERIFY(write->busy());
    QTest::mouseClick(form->save_button(), Qt::LeftButton);
    // The event loop runs while the save waits: the line that says so shows.
    QTRY_VERIFY_WITH_TIMEOUT(write->waiting_label->isVisible(), 3000);
    QCOMPARE(write->waiting_label->text(), BackgroundWrite::WAITING_TEXT);
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(test_support::store_snapshot(), before);

    lock.reset();
    QVERIFY(test_support::writes_landed());
    QCOMPARE(form->told, 1);
    QVERIFY(form->saved_in_store());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, SUCCESS_TITLE);
    QVERIFY(!write->waiting_label->isVisible());
}

// A lock held past the wait: the save gives up, says in Persian that another program has the database
// and what to do, and leaves the form open with everything typed; the next click saves.
void TestFormsCommon::lock_held_too_long_says_so_and_keeps_the_form()
{
    form = FormUnderTest::build(FormKind::NewTask);
    QVERIFY(form);
    form->window()->show();
    const QStringList entered = form->entered();
    const QStringList before = test_support::store_snapshot();
    auto lock = std::make_unique<test_support::ForeignLock>(DB_FILE, "BEGIN IMMEDIATE");
    QVERIFY(lock->ok());
    {
        ModalAnswerer answerer;
        QTest::mouseClick(form->save_button(), Qt::LeftButton);
        QVERIFY(test_support::writes_landed());
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().title, ERROR_TITLE);
        QVERIFY2(answerer.seen.first().text.contains(QStringLiteral("برنامهٔ دیگری آن را در دست دارد")),
            qPrintable(answerer.seen.first().text));
    }
    QVERIFY(form->window()->isVisible());
    QCOMPARE(form->entered(), entered);
    QCOMPARE(form->told, 0);
    QCOMPARE(test_support::store_snapshot(), before);

    lock.reset();
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button(), Qt::LeftButton);
    QVERIFY(test_support::writes_landed());
    QCOMPARE(form->told, 1);
    QVERIFY(form->saved_in_store());
}

QTEST_MAIN(TestFormsCommon)
#include "tst_forms_common.moc"
