// Hostile and unusual input through every form and the all-tasks search: stored as entered (the
// forms' own rules aside), shown as text and never obeyed, found where the search should find it.

#include "forms/fields/jalali_calendar.h"
#include "forms/task/edit_task.h"
#include "forms/task/followup_form.h"
#include "forms/task/task_form.h"
#include "platform/files/file_ops.h"
#include "tests/support/test_support.h"
#include "views/lists/task_page_view.h"
#include "views/rows/row_text.h"
#include "views/windows/all_tasks.h"
#include "views/windows/task_detail.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <memory>

using test_support::ModalAnswerer;

namespace
{

const QString SUCCESS_TITLE = QStringLiteral("موفق");
// "کار آزمایشی": the title of a task whose tested value is in another field.
const QString NEUTRAL_TITLE = QStringLiteral("کار آزمایشی");
// A task that no search below may find unless a wildcard matches everything.
const QVariantMap CONTROL_TASK = {
    { QStringLiteral("title"), QStringLiteral("شاهد") },
    { QStringLiteral("sender"), QStringLiteral("ناظر") },
    { QStringLiteral("description"), QStringLiteral("متن دیگر") },
};
const QString NEXT_DATE = QStringLiteral("1403/02/02");
const QString TITLE_PREFIX = QStringLiteral("\U0001F4CC ");
const QString ATTACHMENT_PREFIX = QStringLiteral("\U0001F4CE فایل ضمیمه: ");
const QString SENDER_FIELD = QStringLiteral("فرستنده");
const QString NEXT_FOLLOW_FIELD = QStringLiteral("پیگیری بعدی");

// The tasks column each tested field lands in.
QString column_of(const QString& field)
{
    if (field == QLatin1String("title"))
        return QStringLiteral("title");
    if (field == QLatin1String("sender"))
        return QStringLiteral("sender");
    if (field == QLatin1String("description"))
        return QStringLiteral("description");
    if (field == QLatin1String("date"))
        return QStringLiteral("next_follow_date");
    return QStringLiteral("file_path");
}

QVariant column_value(qint64 id, const QString& column)
{
    return test_support::sql_value(QStringLiteral("SELECT %1 FROM tasks WHERE id = ?").arg(column), { id });
}

// What a user does: copy the text elsewhere and paste it over the field's contents.
void paste_over(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QGuiApplication::clipboard()->setText(text);
    edit->paste();
}

void paste_over(QTextEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QGuiApplication::clipboard()->setText(text);
    edit->paste();
}

using test_support::file_dialog_answers;

// The new-task and edit forms name their fields alike: the input goes in by the user's paste path,
// a file through the file dialog.
template <typename Form> void enter(Form* form, const QString& field, const QString& value)
{
    if (field == QLatin1String("title"))
        paste_over(form->title_input, value);
    else if (field == QLatin1String("sender"))
        paste_over(form->sender_input, value);
    else if (field == QLatin1String("description"))
        paste_over(form->desc_input, value);
    else if (field == QLatin1String("date"))
        paste_over(form->follow_input->input, value);
    else
        QTest::mouseClick(form->file_button, Qt::LeftButton);
}

QList<qint64> listed_ids(const QAbstractItemView* list)
{
    QList<qint64> ids;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        ids << list->model()->index(row, 0).data(Qt::UserRole).toLongLong();
    return ids;
}

QString row_text_of(const QAbstractItemView* list, qint64 id)
{
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(Qt::UserRole).toLongLong() == id)
            return index.data(Qt::DisplayRole).toString();
    }
    return QString();
}

// A value that widened a window past a small desktop screen would break it for its user.
constexpr int SMALL_SCREEN_WIDTH = 1280;

bool fits_the_screen(QWidget* window)
{
    QApplication::processEvents();
    return window->width() <= SMALL_SCREEN_WIDTH && window->minimumSizeHint().width() <= SMALL_SCREEN_WIDTH;
}

QString repeated(const QString& head, QChar fill, const QString& tail, int length)
{
    return head + QString(length - head.size() - tail.size(), fill) + tail;
}

} // namespace

class TestBadInput final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void hostile_input_through_every_form_data();
    void hostile_input_through_every_form();

private:
    // Fills `field` of a form the way the user would, the attachment through the file dialog.
    QString attachment_path(const QString& relative) const;

    std::unique_ptr<test_support::TempDataFolder> data;
};

void TestBadInput::initTestCase()
{
    test_support::start_up_like_the_program();
}

void TestBadInput::init()
{
    QVERIFY(test_support::begin_window_test(data));
}

void TestBadInput::cleanup()
{
    test_support::end_window_test(data);
}

QString TestBadInput::attachment_path(const QString& relative) const
{
    return QDir(data->root()).filePath(relative);
}

void TestBadInput::hostile_input_through_every_form_data()
{
    // field: title, sender, description, date (next follow-up) or file (a path below the data folder).
    // expected_stored: what the new-task, edit and follow-up forms store when the input is pasted in.
    // round_trip: what an untouched edit writes back when the column already held the input in full.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected_stored");
    QTest::addColumn<QString>("round_trip");
    QTest::addColumn<QString>("search_text");
    QTest::addColumn<bool>("expected_found");
    QTest::addColumn<bool>("control_found");

    const QString start = QStringLiteral("آغاز"); // "آغاز"
    const QString end = QStringLiteral("پایان"); // "پایان"
    const QString long_text = repeated(start, QChar(0x0628), end, 100000);
    // A single-line field keeps a paste past Qt's usual 32,767 characters whole, as it keeps a stored value.
    QTest::newRow("100,000-character title")
        << "title" << long_text << long_text << long_text << start << true << false;
    QTest::newRow("100,000-character description")
        << "description" << long_text << long_text << long_text << end << true << false;

    QTest::newRow("bold tags in the title") << "title"
                                            << "<b>x</b>"
                                            << "<b>x</b>"
                                            << "<b>x</b>"
                                            << "<b>" << true << false;
    QTest::newRow("script in the description") << "description"
                                               << "<script>alert(1)</script>"
                                               << "<script>alert(1)</script>"
                                               << "<script>alert(1)</script>"
                                               << "<script>" << true << false;
    QTest::newRow("image tag as sender") << "sender"
                                         << "<img src=x>"
                                         << "<img src=x>"
                                         << "<img src=x>"
                                         << "<img" << true << false;
    QTest::newRow("image tag in the description") << "description"
                                                  << "<img src=x>"
                                                  << "<img src=x>"
                                                  << "<img src=x>"
                                                  << "src=x" << true << false;

    const QString drop = QStringLiteral("'; DROP TABLE tasks; --");
    QTest::newRow("statement injection in the title") << "title" << drop << drop << drop << drop << true << false;
    const QString or_true = QStringLiteral("\" OR 1=1");
    QTest::newRow("double quote as sender") << "sender" << or_true << or_true << or_true << or_true << true << false;
    const QString quoted = QStringLiteral("x' OR '1'='1");
    QTest::newRow("single quotes in the description")
        << "description" << quoted << quoted << quoted << QStringLiteral("' OR '1'='1") << true << false;

    // "%" and "_" keep their LIKE meaning: one matches any run, the other any one character.
    const QString percent = QStringLiteral("100% کار");
    QTest::newRow("percent sign, searched literally")
        << "title" << percent << percent << percent << "100%" << true << false;
    QTest::newRow("percent sign, searched as a wildcard")
        << "title" << percent << percent << percent << "%" << true << true;
    QTest::newRow("percent sign, matched by an underscore")
        << "title" << percent << percent << percent << "1_0" << true << false;
    const QString underscore = QStringLiteral("report_final");
    QTest::newRow("underscore as a wildcard")
        << "sender" << underscore << underscore << underscore << "_" << true << true;
    QTest::newRow("underscore, searched literally")
        << "sender" << underscore << underscore << underscore << "t_f" << true << false;

    // ASCII letters match without regard to case; everything else exactly.
    const QString mixed = QStringLiteral("نامه ACME شماره 1234 Tehran");
    QTest::newRow("Persian, Latin and ASCII digits")
        << "title" << mixed << mixed << mixed << QStringLiteral("acme شماره 12") << true << false;

    const QString zwnj = QStringLiteral("می\u200Cخواهم "
                                        "گزارش\u200Cها");
    QTest::newRow("zero-width non-joiner, searched with it")
        << "title" << zwnj << zwnj << zwnj << QStringLiteral("گزارش\u200Cها") << true << false;
    // The search folds the non-joiner away on both sides: typed without it, the word is found too.
    QTest::newRow("zero-width non-joiner, searched without it")
        << "title" << zwnj << zwnj << zwnj << QStringLiteral("گزارشها") << true << false;
    const QString emoji = QStringLiteral("تأیید \U0001F44D\U0001F3FD \u2764\uFE0F "
                                         "\U0001F468\u200D\U0001F4BB");
    QTest::newRow("emoji with variation selectors")
        << "description" << emoji << emoji << emoji << QStringLiteral("\u2764\uFE0F") << true << false;
    const QString pencil = QStringLiteral("\u270F\uFE0F ویرایش");
    QTest::newRow("emoji as sender") << "sender" << pencil << pencil << pencil << QStringLiteral("\u270F") << true
                                     << false;

    // Qt's line edit keeps a pasted line break (it only draws it as a space): the field's rule.
    const QString two_lines = QStringLiteral("خط اول\nخط دوم");
    QTest::newRow("line break pasted into the title")
        << "title" << two_lines << two_lines << two_lines << QStringLiteral("خط دوم") << true << false;
    const QString crlf = QStringLiteral("first\r\nsecond");
    QTest::newRow("CR LF pasted as sender") << "sender" << crlf << crlf << crlf << "second" << true << false;

    // A NUL is stored and read back as it stands; to the search it is one more character, so what
    // stands on either side of it is found (the store's tests search past it).
    const QString with_nul = QStringLiteral("قبل") + QChar(0) + QStringLiteral("بعد");
    QTest::newRow("embedded NUL in the title")
        << "title" << with_nul << with_nul << with_nul << QStringLiteral("قبل") << true << false;
    QTest::newRow("embedded NUL in the description")
        << "description" << with_nul << with_nul << with_nul << QStringLiteral("قبل") << true << false;

    // Attachment paths are stored as the dialog returns them; the search never looks at them.
    const QString spaced = QStringLiteral("my scans/letter 1 final.pdf");
    QTest::newRow("attachment path with spaces") << "file" << spaced << spaced << spaced << "letter" << false << false;
    const QString persian_path = QStringLiteral("پرونده\u200Cها/"
                                                "نامه اداری "
                                                "۱۴۰۳.pdf");
    QTest::newRow("attachment path with Persian letters")
        << "file" << persian_path << persian_path << persian_path << QStringLiteral("نامه اداری") << false << false;

    // Dates are not validated; Persian digits typed or pasted become ASCII ones, while a date loaded
    // for editing is written back as it was stored.
    const QString not_a_date = QStringLiteral("فردا صبح");
    QTest::newRow("a date field holding words")
        << "date" << not_a_date << not_a_date << not_a_date << QStringLiteral("فردا") << false << false;
    QTest::newRow("impossible date") << "date"
                                     << "1403/13/45"
                                     << "1403/13/45"
                                     << "1403/13/45"
                                     << "13/45" << false << false;
    QTest::newRow("date in Persian digits") << "date" << QStringLiteral("۱۴۰۳/۰۱/۰۵") << "1403/01/05"
                                            << QStringLiteral("۱۴۰۳/۰۱/۰۵") << "1403" << false << false;
    QTest::newRow("date with spaces around it") << "date"
                                                << " 1403/02/30 "
                                                << " 1403/02/30 "
                                                << " 1403/02/30 "
                                                << "1403" << false << false;
    QTest::newRow("date with a pasted line break") << "date"
                                                   << "1403/01/05\n"
                                                   << "1403/01/05\n"
                                                   << "1403/01/05\n"
                                                   << "1403" << false << false;
}

void TestBadInput::hostile_input_through_every_form()
{
    QFETCH(QString, field);
    QFETCH(QString, input);
    QFETCH(QString, expected_stored);
    QFETCH(QString, round_trip);
    QFETCH(QString, search_text);
    QFETCH(bool, expected_found);
    QFETCH(bool, control_found);

    const QString column = column_of(field);
    const bool is_file = field == QLatin1String("file");
    if (is_file) {
        input = attachment_path(input);
        expected_stored = attachment_path(expected_stored);
        round_trip = attachment_path(round_trip);
        QVERIFY(QDir().mkpath(QFileInfo(input).absolutePath()));
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const qint64 control = test_support::insert_task(CONTROL_TASK);
    QVERIFY(control > 0);

    QStringList dialog_answers;
    ModalAnswerer answerer(QMessageBox::Ok, file_dialog_answers(&dialog_answers));

    // The new-task form.
    {
        TaskForm form;
        form.show();
        if (field != QLatin1String("title"))
            form.title_input->setText(NEUTRAL_TITLE);
        dialog_answers = { input };
        enter(&form, field, input);
        QTest::mouseClick(form.save_button, Qt::LeftButton);
        QVERIFY(test_support::writes_landed());
        QCOMPARE(answerer.seen.size(), is_file ? 2 : 1);
        QCOMPARE(answerer.seen.last().title, SUCCESS_TITLE);
        QVERIFY(!form.isVisible());
    }
    const qint64 id = test_support::sql_value(QStringLiteral("SELECT MAX(id) FROM tasks")).toLongLong();
    QVERIFY(id != control);
    QCOMPARE(column_value(id, column).toString(), expected_stored);

    // The detail window shows the value as text, and stays within the screen.
    {
        TaskDetail detail(id);
        detail.show();
        QVERIFY(fits_the_screen(&detail));
        // A label shows as much of a value as the window can: every title and sender here fits whole
        // but the 100,000-character title, cut after 300 characters (tst_task_detail has the rules).
        const QString shown
            = expected_stored.size() > 300 ? expected_stored.left(300) + QStringLiteral(" \u2026") : expected_stored;
        if (field == QLatin1String("title")) {
            QCOMPARE(detail.title_label->textFormat(), Qt::PlainText);
            QCOMPARE(detail.title_label->text(), TITLE_PREFIX + shown);
        } else if (field == QLatin1String("sender")) {
            QCOMPARE(detail.info_fields.value(SENDER_FIELD)->textFormat(), Qt::PlainText);
            QCOMPARE(detail.info_fields.value(SENDER_FIELD)->text(), shown);
        } else if (field == QLatin1String("description")) {
            QCOMPARE(detail.description->text(), expected_stored);
        } else if (field == QLatin1String("date")) {
            QCOMPARE(detail.info_fields.value(NEXT_FOLLOW_FIELD)->text(), expected_stored);
        } else {
            QCOMPARE(detail.file_label->text(), ATTACHMENT_PREFIX + file_ops::last_component(expected_stored));
        }
        detail.close();
    }

    // The all-tasks search.
    {
        AllTasks browser;
        browser.show();
        QVERIFY(fits_the_screen(&browser));
        QVERIFY(listed_ids(browser.task_list).contains(id));
        paste_over(browser.search_input, search_text);
        QCOMPARE(browser.search_input->text(), search_text);
        // The browser searches on a worker thread; the list follows once the search is done.
        QVERIFY(QTest::qWaitFor([&browser] { return !browser.searching(); }, 30000));
        const QList<qint64> found = listed_ids(browser.task_list);
        QCOMPARE(found.contains(id), expected_found);
        QCOMPARE(found.contains(control), control_found);
        // A row shows a value's first line, as far as a row can show it.
        if (expected_found && field == QLatin1String("title"))
            QVERIFY(row_text_of(browser.task_list, id).startsWith(TITLE_PREFIX + row_field(expected_stored)));
        if (expected_found && field == QLatin1String("sender"))
            QVERIFY(row_text_of(browser.task_list, id).endsWith(QStringLiteral("شخص: ") + row_field(expected_stored)));
        browser.close();
    }

    // The edit form: an untouched save keeps the value, and pasting the input again stores the same.
    {
        EditTask form(id);
        form.show();
        QVERIFY(fits_the_screen(&form));
        QTest::mouseClick(form.save_button, Qt::LeftButton);
        QVERIFY(test_support::writes_landed());
        QVERIFY(!form.isVisible());
    }
    QCOMPARE(column_value(id, column).toString(), expected_stored);
    {
        EditTask form(id);
        form.show();
        dialog_answers = { input };
        enter(&form, field, input);
        QTest::mouseClick(form.save_button, Qt::LeftButton);
        QVERIFY(test_support::writes_landed());
        QVERIFY(!form.isVisible());
    }
    QCOMPARE(column_value(id, column).toString(), expected_stored);

    // A value already stored in full, as another program or an earlier version may have left it.
    QVariantMap full = { { QStringLiteral("title"), NEUTRAL_TITLE } };
    full.insert(column, input);
    const qint64 stored_before = test_support::insert_task(full);
    {
        EditTask form(stored_before);
        form.show();
        QTest::mouseClick(form.save_button, Qt::LeftButton);
        QVERIFY(test_support::writes_landed());
        QVERIFY(!form.isVisible());
    }
    QCOMPARE(column_value(stored_before, column).toString(), round_trip);

    // The follow-up form: one-line values go to the person, text to the result, dates to both dates.
    if (!is_file) {
        const bool is_date = field == QLatin1String("date");
        const QString next_stored = is_date ? expected_stored.trimmed() : NEXT_DATE;
        {
            FollowUpForm form(id);
            form.show();
            if (is_date) {
                paste_over(form.date_input->input, input);
                paste_over(form.next_input->input, input);
            } else {
                form.next_input->input->setText(NEXT_DATE);
                if (field == QLatin1String("description"))
                    paste_over(form.result_input, input);
                else
                    paste_over(form.person_input, input);
            }
            QTest::mouseClick(form.save_button, Qt::LeftButton);
            QVERIFY(test_support::writes_landed());
            QVERIFY(!form.isVisible());
        }
        const QList<QVariantList> followups = test_support::sql_rows(
            QStringLiteral("SELECT follow_date, person, result, next_follow_date FROM followups WHERE task_id = ?"),
            { id });
        QCOMPARE(followups.size(), 1);
        const QVariantList& row = followups.first();
        QString shown_value;
        if (is_date) {
            QCOMPARE(row[0].toString(), expected_stored);
            shown_value = expected_stored;
        } else if (field == QLatin1String("description")) {
            QCOMPARE(row[2].toString(), expected_stored);
            shown_value = expected_stored;
        } else {
            QCOMPARE(row[1].toString(), expected_stored);
            shown_value = expected_stored;
        }
        QCOMPARE(row[3].toString(), next_stored);
        QCOMPARE(column_value(id, QStringLiteral("next_follow_date")).toString(), next_stored);

        TaskDetail detail(id);
        detail.show();
        QVERIFY(fits_the_screen(&detail));
        // The history holds the follow-up's text whole, however it is split for drawing.
        QVERIFY(detail.history->text().contains(shown_value));
        detail.close();
    }

    // Nothing the input held ran as a statement: both tables and every row are still there.
    QCOMPARE(test_support::sql_value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                                    "AND name IN ('tasks', 'followups')"))
                 .toInt(),
        2);
    QCOMPARE(test_support::sql_value(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 3);
    QCOMPARE(column_value(control, QStringLiteral("title")).toString(),
        CONTROL_TASK.value(QStringLiteral("title")).toString());
}

QTEST_MAIN(TestBadInput)
#include "tst_bad_input.moc"
