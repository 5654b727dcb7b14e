/*
 * Runs the CSV export against a test store and checks the bytes it writes, what an independent
 * reader makes of them, and what is left on disk when the export does not finish. One table test
 * feeds single values to the cell writer. The others fill the tasks table through SQL or the task
 * helper, export into a folder made by prepare(), then inspect that folder. For the round trip,
 * the file goes through a Python process that answers in JSON, and its fields are compared with
 * the stored rows after the same defusing rules are applied to them.
 */
#include "app/export/csv_export.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "app/store/search.h"
#include "tests/support/store_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTest>

#include <atomic>
#include <memory>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sys/mount.h>
#endif

using namespace test_support;

namespace
{

// Fields are compared by position, so this order must stay the same as in CSV_COLUMNS. A column
// added to the export has to be added here at the same place.
const QString COLUMNS = QStringLiteral("id, title, task_type, sender, create_date, deadline, next_follow_date, "
                                       "status, description, file_path, done_date");

// What a spreadsheet must be shown for a stored value: formulas defused with a leading "'", and a NUL,
// which a text file cannot hold, as U+FFFD.
QString expected_cell(const QVariant& stored)
{
    // A NULL converts to an empty string, so NULL and empty text are both expected as an empty
    // cell.
    QString text = stored.toString();
    text.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    // Only the first character decides: "-2+3" becomes "'-2+3", while "a=1" stays as it is. The
    // empty check has to come first because front() needs at least one character.
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

// The result of one run of the Python reader. While ok is false, only error is of use; records
// includes the header as its first entry.
struct ReadBack {
    bool ok = false;
    bool bom = false;
    QList<QStringList> records;
    QString error;
};

// The file as Python's csv module reads it.
ReadBack read_with_python(const QString& path)
{
    ReadBack back;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        back.error = QStringLiteral("python3 not found: scripts/setup-debian.sh installs it");
        return back;
    }
    QProcess reader;
    reader.start(python, { QStringLiteral(VANTOREL_SOURCE_DIR "/tests/support/csv_reader.py"), path });
    // waitForFinished() is false both when the process could not start and when two minutes pass,
    // so the exit code is looked at only after a real end.
    if (!reader.waitForFinished(120000) || reader.exitCode() != 0) {
        back.error = QString::fromUtf8(reader.readAllStandardError());
        return back;
    }
    // Output that is not JSON yields an empty object, hence no mark and no records, with ok still
    // true. The callers' checks on the mark and the record count are what catch that case.
    const QJsonObject result = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    back.bom = result.value(QStringLiteral("bom")).toBool();
    for (const QJsonValue& record : result.value(QStringLiteral("records")).toArray()) {
        QStringList fields;
        for (const QJsonValue& field : record.toArray())
            fields << field.toString();
        back.records << fields;
    }
    back.ok = true;
    return back;
}

// True when every record ends with CRLF: outside quotes, no line feed stands without its carriage return.
bool records_end_with_crlf(const QByteArray& bytes)
{
    // A doubled quote inside a quoted cell flips the flag twice and so leaves it unchanged. In
    // "a""b" the flag goes on, off, on, off, and a line feed between the outer quotes is accepted
    // as cell content.
    bool quoted = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '"')
            quoted = !quoted;
        else if (!quoted && bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;
    }
    // An unclosed quote fails as well, and so does an empty file, since it has no final CRLF.
    return !quoted && bytes.endsWith("\r\n");
}

// `count` tasks titled `title` and their number, in one statement.
bool insert_many(int count, const QString& title, const QString& description)
{
    // The numbers run from 1 to count and are appended to the title. The first row is produced
    // before the limit is tested, so count must be at least 1. The values bind in the order of the
    // question marks: limit, title, description.
    return sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                   "INSERT INTO tasks (title, description) SELECT ? || i, ? FROM n"),
        { count, title, description });
}

QStringList entries(const QString& dir)
{
    // Hidden and system entries are listed too, so a temporary file left behind under a dot name
    // would also fail the tests that compare this list.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Qt Test finds the private slots by name and runs a slot once for each row of the slot with the
// same name plus "_data". Renaming one of a pair means renaming the other.
class TestCsvExport final : public StoreTestCase
{
    Q_OBJECT

public:
    TestCsvExport()
        : StoreTestCase(Schema::Today)
    {
    }

private Q_SLOTS:
    void cells_data();
    void cells();
    void every_field_reads_back_as_stored_data();
    void every_field_reads_back_as_stored();
    void cells_that_are_not_clean_text_data();
    void cells_that_are_not_clean_text();
    void a_cancel_leaves_no_file();
    void an_earlier_file_survives_a_failure();
    void a_folder_that_is_not_there();
    void a_full_disk_leaves_no_file();

private:
    void prepare() override;
    // Tasks whose texts a CSV writer most easily gets wrong.
    void insert_hard_tasks();
    QString out_dir() const { return QDir(data->root()).filePath(QStringLiteral("out")); }
};

void TestCsvExport::prepare()
{
    QVERIFY(QDir().mkpath(out_dir()));
}

void TestCsvExport::cells_data()
{
    // Column names and types must match the QFETCH lines in cells(), which look them up by name at
    // run time.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("plain Persian") << QStringLiteral("نامه اداری") << QByteArray("نامه اداری");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("comma") << QStringLiteral("a,b") << QByteArray("\"a,b\"");
    QTest::newRow("quotes doubled") << QStringLiteral("گفت \"بله\"") << QByteArray("\"گفت \"\"بله\"\"\"");
    QTest::newRow("line feed") << QStringLiteral("a\nb") << QByteArray("\"a\nb\"");
    QTest::newRow("carriage return inside") << QStringLiteral("a\rb") << QByteArray("\"a\rb\"");
    QTest::newRow("formula") << QStringLiteral("=SUM(A1:A9)") << QByteArray("'=SUM(A1:A9)");
    QTest::newRow("plus") << QStringLiteral("+98912") << QByteArray("'+98912");
    QTest::newRow("minus") << QStringLiteral("-2+3") << QByteArray("'-2+3");
    QTest::newRow("at") << QStringLiteral("@cmd") << QByteArray("'@cmd");
    // A tab calls for the apostrophe but not for quotes. The carriage return in the next row calls
    // for both, and there the apostrophe goes inside the quotes.
    QTest::newRow("tab first") << QStringLiteral("\t=1") << QByteArray("'\t=1");
    QTest::newRow("carriage return first") << QStringLiteral("\r=1") << QByteArray("\"'\r=1\"");
    QTest::newRow("formula and comma") << QStringLiteral("=1,2") << QByteArray("\"'=1,2\"");
    QTest::newRow("equals later") << QStringLiteral("a=1") << QByteArray("a=1");
    QTest::newRow("Persian digits") << QStringLiteral("۱۴۰۵/۰۹/۲۵") << QByteArray("۱۴۰۵/۰۹/۲۵");
    // A stored apostrophe is neither doubled nor marked, so the stored texts "'=1" and "=1" give
    // the same cell.
    QTest::newRow("apostrophe first") << QStringLiteral("'quoted") << QByteArray("'quoted");
}

void TestCsvExport::cells()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, written);
    const QByteArray utf8 = stored.toUtf8();
    QByteArray out;
    // The length is passed beside the pointer, and the utf8 variable has to outlive the call
    // because constData() points into it.
    append_csv_cell(&out, utf8.constData(), utf8.size());
    QCOMPARE(out, written);
}

// Callers count on the order here: in an empty table these become ids 1 to 6, which the later
// statements on "id = 2" and "id > 6" rely on.
void TestCsvExport::insert_hard_tasks()
{
    const QList<QVariantMap> tasks = {
        { { QStringLiteral("title"), QStringLiteral("پروندۀ \"دبیرخانه\", شماره ۱۲") },
            { QStringLiteral("description"), QStringLiteral("خط اول\nخط دوم\r\nخط سوم\rپایان") },
            { QStringLiteral("status"), STATUS_OPEN }, { QStringLiteral("sender"), QVariant() } },
        { { QStringLiteral("title"), QStringLiteral("=HYPERLINK(\"http://x\",\"y\")") },
            { QStringLiteral("sender"), QStringLiteral("+989121234567") },
            { QStringLiteral("description"), QStringLiteral("-سه مورد") }, { QStringLiteral("status"), STATUS_DONE },
            { QStringLiteral("done_date"), QStringLiteral("1405/09/25") } },
        { { QStringLiteral("title"), QStringLiteral("@SUM(1)") },
            { QStringLiteral("description"), QStringLiteral("\tتب در آغاز") },
            { QStringLiteral("status"), STATUS_AWAITING },
            { QStringLiteral("file_path"), QStringLiteral("/home/x/نامه \"۱\",نسخه.pdf") } },
        { { QStringLiteral("title"), QStringLiteral("\rبازگشت در آغاز") },
            { QStringLiteral("description"),
                QStringLiteral("نویسه\u200Cهای کنترلی: ") + QChar(0x01) + QChar(0x1f) + QChar(0x7f) + QChar(0)
                    + QStringLiteral(" پایان") },
            { QStringLiteral("status"), STATUS_OPEN } },
        { { QStringLiteral("title"), QStringLiteral("<b>نشانه‌گذاری</b> &amp; 📌 می\u200Cخواهم") },
            { QStringLiteral("create_date"), QStringLiteral("۱۴۰۵/۰۹/۰۱") },
            { QStringLiteral("deadline"), QStringLiteral("1405/10/01") },
            { QStringLiteral("next_follow_date"), QStringLiteral("1405/09/26") },
            { QStringLiteral("task_type"), QStringLiteral("جلسه") }, { QStringLiteral("status"), STATUS_OPEN } },
        { { QStringLiteral("title"), QStringLiteral("") }, { QStringLiteral("description"), QStringLiteral("\"") },
            { QStringLiteral("status"), STATUS_OPEN } },
    };
    for (const QVariantMap& task : tasks)
        QVERIFY(insert_task(task) > 0);
}

void TestCsvExport::every_field_reads_back_as_stored_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("filter");
    // The searched word stands in the third task's description and the fourth task's title. Of
    // these two only the third is awaiting, so adding the filter narrows the result further.
    QTest::newRow("everything") << QString() << FILTER_ALL;
    QTest::newRow("open only") << QString() << STATUS_OPEN;
    QTest::newRow("searched") << QStringLiteral("آغاز") << FILTER_ALL;
    QTest::newRow("searched and filtered") << QStringLiteral("آغاز") << STATUS_AWAITING;
    // An empty result must still give a file with the header record, and a final progress report
    // of 0 of 0.
    QTest::newRow("nothing found") << QStringLiteral("هیچ\u200Cچیز") << FILTER_ALL;
}

void TestCsvExport::every_field_reads_back_as_stored()
{
    QFETCH(QString, search);
    QFETCH(QString, filter);
    insert_hard_tasks();
    // Gaps in the ids, as deletes leave them, so the scan has tasks between the found ones to pass over.
    QVERIFY(sql_exec(QStringLiteral("DELETE FROM tasks WHERE id = 2")));
    QVERIFY(insert_many(40, QStringLiteral("کار عادی "), QString()));
    // The 40 plain tasks get ids 7 to 46. Those divisible by 3, from 9 to 45, become open, 13 in
    // all, and the other 27 done, so the "open only" row meets matches scattered among
    // non-matches.
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET status = CASE WHEN id % 3 = 0 THEN ? ELSE ? END WHERE id > 6"),
        { STATUS_OPEN, STATUS_DONE }));

    // The search supplies the expected ids, so the export must agree with it in order as well as
    // in content.
    std::vector<qint64> expected_ids;
    QVERIFY(search_task_ids(search, filter, &expected_ids).ok());

    const QString path = QDir(out_dir()).filePath(QStringLiteral("tasks.csv"));
    // Starting at -1 shows that progress was reported at all: with nothing found, the expected
    // value is 0.
    qint64 last_written = -1;
    qint64 last_total = -1;
    const Result<void> result = export_tasks_csv(search, filter, path, nullptr, [&](qint64 written, qint64 total) {
        last_written = written;
        last_total = total;
    });
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(last_written, qint64(expected_ids.size()));
    QCOMPARE(last_total, qint64(expected_ids.size()));
    // The finished file must be alone in the folder, with no temporary file beside it.
    QCOMPARE(entries(out_dir()), QStringList { QStringLiteral("tasks.csv") });

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY2(records_end_with_crlf(bytes), "a record does not end with CRLF");

    const ReadBack back = read_with_python(path);
    QVERIFY2(back.ok, qPrintable(back.error));
    QVERIFY(back.bom);
    // One more than the tasks found, for the header; task i is therefore record i + 1 below.
    QCOMPARE(back.records.size(), qsizetype(expected_ids.size()) + 1);
    QCOMPARE(back.records.first(), CSV_COLUMNS);
    for (size_t i = 0; i < expected_ids.size(); ++i) {
        const QStringList& record = back.records[qsizetype(i) + 1];
        const QList<QVariantList> stored
            = sql_rows(QStringLiteral("SELECT %1 FROM tasks WHERE id = ?").arg(COLUMNS), { expected_ids[i] });
        QCOMPARE(stored.size(), 1);
        QCOMPARE(record.size(), stored.first().size());
        for (qsizetype column = 0; column < record.size(); ++column)
            QVERIFY2(record[column] == expected_cell(stored.first()[column]),
                qPrintable(QStringLiteral("task %1, column %2: %3")
                               .arg(expected_ids[i])
                               .arg(CSV_COLUMNS[column], record[column])));
    }
}

// What another program may store where the program keeps text: bytes that are not UTF-8, a NUL, a BLOB.
void TestCsvExport::cells_that_are_not_clean_text_data()
{
    QTest::addColumn<QString>("stored"); // as an SQL expression
    QTest::addColumn<QString>("read");
    QTest::newRow("a byte that is no UTF-8") << "CAST(x'61FF62' AS TEXT)" << QStringLiteral("a\uFFFDb");
    // D9 BE is one whole letter, U+067E. The second D9 opens a sequence that never continues and
    // becomes a single U+FFFD.
    QTest::newRow("Persian, then a cut sequence") << "CAST(x'D9BED9' AS TEXT)" << QStringLiteral("\u067E\uFFFD");
    // UTF-8 does not allow surrogates, so ED, A0 and 80 are each replaced on their own, giving
    // three marks.
    QTest::newRow("a surrogate in UTF-8") << "CAST(x'61EDA080' AS TEXT)" << QStringLiteral("a\uFFFD\uFFFD\uFFFD");
    QTest::newRow("NUL inside") << "'a' || char(0) || 'b'" << QStringLiteral("a\uFFFDb");
    QTest::newRow("BLOB") << "x'00FF10'" << QStringLiteral("X'00FF10'");
    QTest::newRow("empty BLOB") << "x''" << QStringLiteral("X''");
    // A BLOB is written as its hex literal even when its bytes would read as text. The cell then
    // starts with X and holds no comma, so it needs neither apostrophe nor quotes.
    QTest::newRow("BLOB of text") << "CAST('=1,2' AS BLOB)" << QStringLiteral("X'3D312C32'");
    QTest::newRow("clean text stays") << "'نامه'" << QStringLiteral("نامه");
}

void TestCsvExport::cells_that_are_not_clean_text()
{
    QFETCH(QString, stored);
    QFETCH(QString, read);
    // The value is an SQL expression, so it is pasted into the statement instead of bound; a bound
    // one would be stored as its own source text. Both %1 marks are filled, putting it in title
    // and sender, which are fields 1 and 3 of the record.
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title, sender) VALUES (%1, %1)").arg(stored)));
    const QString path = QDir(out_dir()).filePath(QStringLiteral("tasks.csv"));
    const Result<void> result = export_tasks_csv(QString(), FILTER_ALL, path);
    QVERIFY2(result.ok(), qPrintable(result.error()));

    // A UTF-8 file, as the README promises: strict decoding finds no error, and no NUL is in it.
    const QByteArray bytes = read_all(path);
    QVERIFY(!bytes.contains('\0'));
    // Stateless makes a sequence cut off at the very end count as an error, instead of being kept
    // for a next call.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString is what runs the decoder, so hasError() means something only after
    // this line.
    const QString text = strict(bytes);
    QVERIFY2(!strict.hasError() && text.contains(read), bytes.toHex().constData());
    const ReadBack back = read_with_python(path);
    QVERIFY2(back.ok, qPrintable(back.error));
    QCOMPARE(back.records.size(), 2);
    QCOMPARE(back.records[1][1], read);
    QCOMPARE(back.records[1][3], read);
}

void TestCsvExport::a_cancel_leaves_no_file()
{
    // Enough rows that the export is still running when the flag set in the first report with rows
    // is noticed.
    QVERIFY(insert_many(20000, QStringLiteral("کار "), QString()));
    const QString path = QDir(out_dir()).filePath(QStringLiteral("tasks.csv"));
    std::atomic<bool> cancelled { false };
    qint64 seen = 0;
    // Cancelled while rows are being written, as the dialog's button does it from another thread.
    const Result<void> result = export_tasks_csv(QString(), FILTER_ALL, path, &cancelled, [&](qint64 written, qint64) {
        seen = written;
        if (written > 0)
            cancelled = true;
    });
    QVERIFY(result.cancelled());
    // Above 0 shows that rows had been written before the stop, below 20000 that the export did
    // not run to its end.
    QVERIFY(seen > 0 && seen < 20000);
    QCOMPARE(entries(out_dir()), QStringList());
}

void TestCsvExport::an_earlier_file_survives_a_failure()
{
    insert_hard_tasks();
    const QString path = QDir(out_dir()).filePath(QStringLiteral("tasks.csv"));
    QVERIFY(write_all(path, "earlier export"));
    std::atomic<bool> cancelled { false };
    // The flag is set at the first report, whatever its count. The export must therefore look at
    // it again before it puts the new file in place of the earlier one.
    const Result<void> result
        = export_tasks_csv(QString(), FILTER_ALL, path, &cancelled, [&](qint64, qint64) { cancelled = true; });
    QVERIFY(result.cancelled());
    QCOMPARE(read_all(path), QByteArray("earlier export"));
    QCOMPARE(entries(out_dir()), QStringList { QStringLiteral("tasks.csv") });
}

void TestCsvExport::a_folder_that_is_not_there()
{
    insert_hard_tasks();
    const QString path = QDir(out_dir()).filePath(QStringLiteral("gone/tasks.csv"));
    const Result<void> result = export_tasks_csv(QString(), FILTER_ALL, path);
    QVERIFY(result.failed());
    QVERIFY2(!result.error().isEmpty(), "a failure must say why");
    // The missing folder must not be created by the export either.
    QCOMPARE(entries(out_dir()), QStringList());
}

void TestCsvExport::a_full_disk_leaves_no_file()
{
#if !defined(Q_OS_LINUX)
    QSKIP("a small tmpfs needs Linux");
#else
    // Far more than the 64 KiB the disk holds.
    QVERIFY(insert_many(100, QStringLiteral("کار "), QString(2000, QChar(u'ک'))));
    const QByteArray dir = QFile::encodeName(out_dir());
    if (::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("mounting a 64 KiB tmpfs was refused: a really full disk needs root");
    // Unmounts on every way out of the test, including the early return of a failed check. It is
    // declared after the skip, so a refused mount is never unmounted. MNT_DETACH lets the unmount
    // go through even if a file there is still open.
    struct Unmount {
        QByteArray dir;
        ~Unmount() { ::umount2(dir.constData(), MNT_DETACH); }
    } unmount { dir };

    const QString path = QDir(out_dir()).filePath(QStringLiteral("tasks.csv"));
    const Result<void> result = export_tasks_csv(QString(), FILTER_ALL, path);
    QVERIFY(result.failed());
    // The system's reason has to reach the caller; a bare "export failed" would not pass.
    QVERIFY2(result.error().contains(QLatin1String("space"), Qt::CaseInsensitive), qPrintable(result.error()));
    // Listed while the small disk is still mounted, so this looks at the full disk itself and not
    // at the folder beneath it.
    QCOMPARE(entries(out_dir()), QStringList());
#endif
}

// Starts a core application without a GUI, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestCsvExport)
#include "tst_csv_export.moc"
