#include "app/store/connection.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "app/store/search.h"
#include "app/store/search_index.h"
#include "app/store/tasks.h"
#include "app/store/text_fold.h"
#include "tests/support/fault_vfs.h"
#include "tests/support/store_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

using namespace test_support;

Q_DECLARE_METATYPE(SearchPath)

namespace
{

// The matcher's answer: search_tasks reads every task.
std::vector<qint64> matcher_ids(const QString& typed, const QString& status)
{
    const Result<std::vector<TaskRow>> rows = search_tasks(typed, status);
    if (!rows.ok())
        return { -1 };
    std::vector<qint64> ids;
    for (const TaskRow& row : *rows)
        ids.push_back(row.id);
    return ids;
}

// A task whose columns are given as SQLite should hold them: a QByteArray is stored as TEXT holding
// exactly those bytes, well-formed UTF-8 or not.
bool insert_raw_task(const QVariant& title, const QVariant& sender, const QVariant& description, const QString& status)
{
    auto mark = [](const QVariant& value) {
        return value.typeId() == QMetaType::QByteArray ? QStringLiteral("CAST(? AS TEXT)") : QStringLiteral("?");
    };
    return sql_exec(QStringLiteral("INSERT INTO tasks (title, sender, description, status) VALUES (%1, %2, %3, ?)")
                        .arg(mark(title), mark(sender), mark(description)),
        { title, sender, description, status });
}

const QVariant NULL_TEXT { QMetaType::fromType<QString>() };

// Texts that the fold, the index form or the index's query syntax could get wrong.
bool fill_tricky_tasks()
{
    const struct {
        QVariant title, sender, description;
        QString status;
    } tasks[] = {
        { QStringLiteral("علي رضايي"), QStringLiteral("شركت كيان"), QStringLiteral("نامهٔ ۱۲۳۴ اداره"), STATUS_OPEN },
        { QStringLiteral("علی رضایی"), QStringLiteral("شرکت کیان"), QStringLiteral("نامه 1234 اداره"), STATUS_DONE },
        { QStringLiteral("می\u200Cشود"), QStringLiteral("مــحمد"), QStringLiteral("کِتابِ خوب"), STATUS_AWAITING },
        { QStringLiteral("\uFECB\uFEE0\uFEF2 \uFB8Eتاب"), QStringLiteral("١٢٣٤٥"), QStringLiteral("خانۀ ما"),
            STATUS_DONE },
        { QStringLiteral("سلام 👋🏽 دنیا"), QStringLiteral("𝒜𝒷𝒸 test"),
            QString::fromUtf16(u"a\0b\0c NUL", 10), STATUS_OPEN },
        { QStringLiteral("Report ABC"), NULL_TEXT, QByteArray("abc\xC3(def\xFFghi\xE2\x82xyz"), STATUS_DONE },
        { QStringLiteral("x\U0010FE41y"), QByteArray("\xEF\xBF\xBE\x00\x01", 5), QStringLiteral("p\uFFFEq\uFFFFr"),
            STATUS_OPEN },
        { QStringLiteral("no sender"), NULL_TEXT, NULL_TEXT, STATUS_OPEN },
        { QStringLiteral("ABCdef ÄÖÜ"), QStringLiteral("qqab"), QStringLiteral("cdqq"), STATUS_DONE },
        { QStringLiteral("äöü"), QStringLiteral("say a\"b"), QStringLiteral("(x) AND a*b NEAR"), STATUS_OPEN },
        { QStringLiteral("\u0645\u0650\u0640\u0646\u200C\u0647\u0627\u06CC"), QStringLiteral("ﻻ ﷲ"),
            QStringLiteral("٠٩٨ 098 ۰۹۸"), STATUS_AWAITING },
    };
    for (const auto& task : tasks) {
        if (!insert_raw_task(task.title, task.sender, task.description, task.status))
            return false;
    }
    return true;
}

// The search as the browser runs it, with the way it was answered.
std::vector<qint64> searched_ids(const QString& typed, const QString& status, SearchPath* path)
{
    std::vector<qint64> ids;
    if (!search_task_ids(typed, status, &ids, nullptr, path).ok())
        return { -1 };
    return ids;
}

bool build_index()
{
    std::atomic<bool> cancelled { false };
    return search_index::bring_up_to_date(&cancelled, {}).ok();
}

// Progress reports a build that ends may make here: far more than the batches of these tests' tasks.
constexpr int PROGRESS_BOUND = 60;

// A build as the browser runs it, stopped by the test after PROGRESS_BOUND reports, so that a build that
// never ends fails the test instead of hanging it; *reports receives how many there were.
Result<void> bounded_build(int* reports)
{
    std::atomic<bool> cancelled { false };
    *reports = 0;
    return search_index::bring_up_to_date(&cancelled, [&](const search_index::Progress&) {
        if (++*reports >= PROGRESS_BOUND)
            cancelled = true;
    });
}

bool add_numbered_tasks(int count, const QString& description = QString())
{
    return sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                                   "INSERT INTO tasks (title, description, status) SELECT 'کار شماره ' || i, ?2, "
                                   "CASE WHEN i % 2 THEN 'باز' ELSE 'انجام شد' END FROM n"),
        { count, description });
}

// The index's own files, whatever state a build left them in.
QStringList index_files_left()
{
    const QFileInfo index(search_index::index_file());
    return index.dir().entryList({ index.fileName() + QLatin1Char('*') }, QDir::AllEntries | QDir::Hidden);
}

// Every search of these texts gets the matcher's answer, and the matcher gives it.
void check_searches_read_every_task(const QStringList& texts)
{
    for (const QString& typed : texts) {
        for (const QString& status : { FILTER_ALL, STATUS_OPEN, STATUS_DONE }) {
            SearchPath taken = SearchPath::Index;
            QCOMPARE(searched_ids(typed, status, &taken), matcher_ids(typed, status));
            QCOMPARE(taken, SearchPath::MatcherIndexNotReady);
        }
    }
}

// Pieces of text a random task or search is made of: letters with every spelling the fold joins, and
// what it drops, ASCII in both cases, emoji, and a NUL.
const QString PIECES[] = {
    QStringLiteral("ی"),
    QStringLiteral("ي"),
    QStringLiteral("ى"),
    QStringLiteral("ک"),
    QStringLiteral("ك"),
    QStringLiteral("ه"),
    QStringLiteral("ۀ"),
    QStringLiteral("هٔ"),
    QStringLiteral("\u200C"),
    QStringLiteral("ـ"),
    QStringLiteral("َ"),
    QStringLiteral("۱"),
    QStringLiteral("١"),
    QStringLiteral("1"),
    QStringLiteral("ا"),
    QStringLiteral("a"),
    QStringLiteral("A"),
    QStringLiteral("b"),
    QStringLiteral(" "),
    QStringLiteral("\uFEEE"),
    QStringLiteral("\uFEF3"),
    QStringLiteral("😀"),
    QStringLiteral("\""),
    QString(QChar(u'\0')),
};

QString random_text(QRandomGenerator& random, int pieces)
{
    // Empty, never NULL: a title must be there.
    QString text = QStringLiteral("");
    for (int i = 0; i < pieces; ++i)
        text += PIECES[random.bounded(int(std::size(PIECES)))];
    return text;
}

} // namespace

class TestSearchIndex final : public StoreTestCase
{
    Q_OBJECT

public:
    TestSearchIndex()
        : StoreTestCase(Schema::Today)
    {
    }

private Q_SLOTS:
    void initTestCase();
    void index_answers_as_the_matcher_data();
    void index_answers_as_the_matcher();
    void random_texts_answer_as_the_matcher_data();
    void random_texts_answer_as_the_matcher();
    void write_of_another_program_is_found();
    void untrusted_index_is_not_used_data();
    void untrusted_index_is_not_used();
    void build_goes_on_where_it_stopped();
    void index_file_is_beside_the_database();
    void index_that_cannot_be_made_data();
    void index_that_cannot_be_made();
    void full_disk_stops_the_build();
    void room_left_on_the_disk_data();
    void room_left_on_the_disk();
    void tasks_without_integer_ids_data();
    void tasks_without_integer_ids();
    void two_builders_share_one_index_data();
    void two_builders_share_one_index();
};

void TestSearchIndex::initTestCase()
{
    QVERIFY(register_fault_vfs());
}

void TestSearchIndex::index_answers_as_the_matcher_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<SearchPath>("path");
    QTest::addColumn<int>("found"); // tasks found under "همه"

    const SearchPath index = SearchPath::Index;
    const SearchPath matcher = SearchPath::Matcher;
    QTest::newRow("Arabic yeh") << QStringLiteral("علي") << index << 3;
    QTest::newRow("Arabic kaf") << QStringLiteral("كيان") << index << 2;
    QTest::newRow("Persian digits") << QStringLiteral("۱۲۳۴") << index << 3;
    QTest::newRow("ASCII digits") << QStringLiteral("1234") << index << 3;
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("٠٩٨") << index << 1;
    QTest::newRow("without the non-joiner") << QStringLiteral("میشود") << index << 1;
    QTest::newRow("with the non-joiner") << QStringLiteral("می\u200Cشود") << index << 1;
    QTest::newRow("kashida dropped") << QStringLiteral("محمد") << index << 1;
    QTest::newRow("vowel marks dropped") << QStringLiteral("کتاب") << index << 2;
    QTest::newRow("heh with yeh above") << QStringLiteral("خانهٔ") << index << 1;
    QTest::newRow("heh and hamza") << QStringLiteral("خانۀ") << index << 1;
    QTest::newRow("presentation forms typed") << QStringLiteral("\uFECB\uFEE0\uFEF2") << index << 3;
    QTest::newRow("ligatures") << QStringLiteral("لا الله") << index << 1;
    QTest::newRow("lam alef ligature") << QStringLiteral("لا ") << index << 1;
    QTest::newRow("marks and kashida inside") << QStringLiteral("منهای") << index << 1;
    QTest::newRow("emoji and a letter") << QStringLiteral("👋🏽 د") << index << 1;
    QTest::newRow("two emoji code points alone") << QStringLiteral("👋🏽") << matcher << 1;
    QTest::newRow("beyond U+FFFF") << QStringLiteral("𝒜𝒷𝒸") << index << 1;
    QTest::newRow("NUL inside") << QString::fromUtf16(u"a\0b", 3) << index << 1;
    QTest::newRow("after a malformed byte") << QStringLiteral("(de") << index << 1;
    QTest::newRow("after a byte FF") << QStringLiteral("ghi") << index << 1;
    QTest::newRow("after a cut character") << QStringLiteral("xyz") << index << 1;
    QTest::newRow("ASCII case") << QStringLiteral("abc") << index << 2;
    QTest::newRow("non-ASCII case kept, upper") << QStringLiteral("ÄÖÜ") << index << 1;
    QTest::newRow("non-ASCII case kept, lower") << QStringLiteral("äöü") << index << 1;
    QTest::newRow("across two columns") << QStringLiteral("qabcd") << index << 0;
    QTest::newRow("end of one column, start of the next") << QStringLiteral("bcdq") << index << 0;
    QTest::newRow("a quote") << QStringLiteral("a\"b") << index << 1;
    QTest::newRow("query syntax as text") << QStringLiteral("(x) AND a*b") << index << 1;
    QTest::newRow("NEAR as text") << QStringLiteral("NEAR") << index << 1;
    QTest::newRow("a space between") << QStringLiteral("ی ر") << index << 2;
    QTest::newRow("U+FFFE typed") << QStringLiteral("p\uFFFEq") << matcher << 1;
    QTest::newRow("U+FFFF typed") << QStringLiteral("q\uFFFFr") << matcher << 1;
    QTest::newRow("a reserved code point typed") << QStringLiteral("x\U0010FE41y") << matcher << 1;
    QTest::newRow("an unpaired surrogate typed") << QString(QChar(0xD800)) + QStringLiteral("abc") << matcher << 0;
    QTest::newRow("two letters") << QStringLiteral("12") << matcher << 3;
    QTest::newRow("three letters folded to two") << QStringLiteral("مــ\u200Cن") << matcher << 1;
    QTest::newRow("wildcard") << QStringLiteral("ab_") << matcher << 2;
    QTest::newRow("nothing like it") << QStringLiteral("زنبور") << index << 0;
}

// Every search that the index answers gets the matcher's answer, for every status filter.
void TestSearchIndex::index_answers_as_the_matcher()
{
    QFETCH(QString, typed);
    QFETCH(SearchPath, path);
    QFETCH(int, found);

    QVERIFY(fill_tricky_tasks());
    QVERIFY(build_index());
    for (const QString& status : { FILTER_ALL, STATUS_OPEN, STATUS_DONE, STATUS_AWAITING }) {
        SearchPath taken = SearchPath::MatcherIndexNotReady;
        const std::vector<qint64> ids = searched_ids(typed, status, &taken);
        QCOMPARE(taken, path);
        QCOMPARE(ids, matcher_ids(typed, status));
        if (status == FILTER_ALL)
            QCOMPARE(int(ids.size()), found);
    }
}

void TestSearchIndex::random_texts_answer_as_the_matcher_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 1") << 1U;
    QTest::newRow("seed 2024") << 2024U;
    QTest::newRow("seed 77") << 77U;
}

// Random tasks, some with malformed UTF-8, and random searches, most of them cut from a task's text
// and spelled anew: the index and the matcher agree on every one.
void TestSearchIndex::random_texts_answer_as_the_matcher()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    QStringList stored;
    for (int i = 0; i < 120; ++i) {
        const QString title = random_text(random, random.bounded(12));
        const QString sender = random_text(random, random.bounded(6));
        QVariant description = random_text(random, random.bounded(30));
        if (random.bounded(6) == 0) {
            QByteArray bytes = description.toString().toUtf8();
            bytes.insert(random.bounded(int(bytes.size()) + 1), char(0x80 + random.bounded(0x80)));
            description = bytes;
        }
        const QString status = i % 3 == 0 ? STATUS_DONE : STATUS_OPEN;
        QVERIFY(insert_raw_task(title, random.bounded(5) == 0 ? NULL_TEXT : QVariant(sender), description, status));
        stored << title << description.toString();
    }
    QVERIFY(build_index());

    int through_index = 0;
    int with_results = 0;
    for (int i = 0; i < 150; ++i) {
        QString typed;
        const QString& from = stored[random.bounded(int(stored.size()))];
        if (i % 3 != 0 && from.size() > 3) {
            const int start = random.bounded(int(from.size()) - 2);
            typed = from.mid(start, 3 + random.bounded(6));
        } else {
            typed = random_text(random, 3 + random.bounded(4));
        }
        const QString status = i % 4 == 0 ? STATUS_DONE : FILTER_ALL;
        SearchPath taken = SearchPath::MatcherIndexNotReady;
        const std::vector<qint64> ids = searched_ids(typed, status, &taken);
        const std::vector<qint64> expected = matcher_ids(typed, status);
        QVERIFY2(ids == expected,
            qPrintable(
                QStringLiteral("search %1: %2 found, the matcher %3").arg(i).arg(ids.size()).arg(expected.size())));
        through_index += taken == SearchPath::Index ? 1 : 0;
        with_results += expected.empty() ? 0 : 1;
    }
    // Most searches went through the index, and many found something.
    QVERIFY2(through_index > 75, qPrintable(QString::number(through_index)));
    QVERIFY2(with_results > 40, qPrintable(QString::number(with_results)));
}

// A task written by a program without any function of ours, while the index is ready: the next search
// finds it through the index, as the matcher does; so for changed and deleted tasks.
void TestSearchIndex::write_of_another_program_is_found()
{
    QVERIFY(fill_tricky_tasks());
    QVERIFY(build_index());
    QVERIFY(search_index::ready());

    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open_v2(DB_FILE.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const auto run = [other](const char* sql) { return sqlite3_exec(other, sql, nullptr, nullptr, nullptr); };
    QCOMPARE(run("INSERT INTO tasks (title, sender) VALUES ('پرونده تازه', 'كاظمي')"), SQLITE_OK);
    QCOMPARE(run("UPDATE tasks SET description = 'پرونده دیگر' WHERE id = 1"), SQLITE_OK);
    QCOMPARE(run("DELETE FROM tasks WHERE id = 2"), SQLITE_OK);
    QCOMPARE(run("UPDATE tasks SET id = 100 WHERE id = 3"), SQLITE_OK);

    for (const auto& [typed, expected] : { std::pair { QStringLiteral("پرونده"), std::vector<qint64> { 12, 1 } },
             std::pair { QStringLiteral("کاظمی"), std::vector<qint64> { 12 } },
             std::pair { QStringLiteral("علی"), std::vector<qint64> { 4, 1 } },
             std::pair { QStringLiteral("میشود"), std::vector<qint64> { 100 } } }) {
        SearchPath taken = SearchPath::Matcher;
        QCOMPARE(searched_ids(typed, FILTER_ALL, &taken), expected);
        QCOMPARE(taken, SearchPath::Index);
        QCOMPARE(matcher_ids(typed, FILTER_ALL), expected);
    }
    // The log was taken in while the other program still had the file open.
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM search_changes")).toInt(), 0);
    QCOMPARE(run("INSERT INTO tasks (title) VALUES ('پرونده سوم')"), SQLITE_OK);
    SearchPath taken = SearchPath::Matcher;
    QCOMPARE(searched_ids(QStringLiteral("پرونده"), FILTER_ALL, &taken), (std::vector<qint64> { 101, 12, 1 }));
    QCOMPARE(taken, SearchPath::Index);
    sqlite3_close(other);
}

void TestSearchIndex::untrusted_index_is_not_used_data()
{
    QTest::addColumn<QString>("harm");

    QTest::newRow("no index file") << "remove";
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("its tables gone") << "drop";
    QTest::newRow("an older fold") << "fold";
    QTest::newRow("a restored copy of the database") << "restore";
    QTest::newRow("the triggers taken away") << "triggers";
    QTest::newRow("half built") << "half";
    QTest::newRow("more changes than a search takes in") << "many";
}

// An index that cannot be trusted is never used: searches read every task and find what they always
// did, and the builder makes the index again.
void TestSearchIndex::untrusted_index_is_not_used()
{
    QFETCH(QString, harm);

    QVERIFY(fill_tricky_tasks());
    QVERIFY(build_index());
    const QString index = search_index::index_file();
    const QString copy = data->root() + QStringLiteral("/copy.db");
    QVERIFY(QFile::copy(DB_FILE, copy));
    // A change taken in after the copy was made: the copy's log no longer holds it.
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET title = 'علی دوم' WHERE id = 8")));
    SearchPath taken = SearchPath::Matcher;
    QCOMPARE(searched_ids(QStringLiteral("علی"), FILTER_ALL, &taken), (std::vector<qint64> { 8, 4, 2, 1 }));
    QCOMPARE(taken, SearchPath::Index);

    if (harm == QLatin1String("remove")) {
        QVERIFY(QFile::remove(index));
    } else if (harm == QLatin1String("garbage")) {
        QVERIFY(write_all(index, QByteArray(8192, 'x')));
    } else if (harm == QLatin1String("drop")) {
        QVERIFY(sql_exec(QStringLiteral("DROP TABLE task_text"), {}, index));
    } else if (harm == QLatin1String("fold")) {
        QVERIFY(sql_exec(QStringLiteral("UPDATE meta SET fold_version = fold_version - 1"), {}, index));
    } else if (harm == QLatin1String("restore")) {
        QVERIFY(QFile::remove(DB_FILE));
        QVERIFY(QFile::copy(copy, DB_FILE));
    } else if (harm == QLatin1String("triggers")) {
        QVERIFY(sql_exec(QStringLiteral("DROP TRIGGER search_changes_update")));
        QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET title = 'علی سوم' WHERE id = 9")));
    } else if (harm == QLatin1String("half")) {
        QVERIFY(sql_exec(QStringLiteral("UPDATE meta SET built = 0"), {}, index));
    } else if (harm == QLatin1String("many")) {
        QVERIFY(sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                                        "INSERT INTO tasks (title) SELECT 'علی ' || i FROM n"),
            { search_index::SEARCH_CATCH_UP_LIMIT + 1 }));
    }

    QVERIFY(!search_index::ready());
    const std::vector<qint64> expected = matcher_ids(QStringLiteral("علی"), FILTER_ALL);
    QVERIFY(expected.size() >= 3);
    QCOMPARE(searched_ids(QStringLiteral("علی"), FILTER_ALL, &taken), expected);
    QCOMPARE(taken, SearchPath::MatcherIndexNotReady);

    QVERIFY(build_index());
    QVERIFY(search_index::ready());
    QCOMPARE(searched_ids(QStringLiteral("علی"), FILTER_ALL, &taken), expected);
    QCOMPARE(taken, SearchPath::Index);
    // The trigger taken away is back, and logs again.
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET title = 'علی چهارم' WHERE id = 10")));
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM search_changes")).toInt(), 1);
    QCOMPARE(searched_ids(QStringLiteral("علی"), FILTER_ALL, &taken), matcher_ids(QStringLiteral("علی"), FILTER_ALL));
}

// A build is committed batch by batch: cancelled after its first batch, it goes on from there the next
// time, and a task changed meanwhile is found as it now is.
void TestSearchIndex::build_goes_on_where_it_stopped()
{
    // Enough that the status filter keeps the matches found in the list of the status's ids.
    const int count = std::max(search_index::BUILD_BATCH * 2, search_index::STATUS_LOOKUP_LIMIT) + 500;
    QVERIFY(sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                                    "INSERT INTO tasks (title, status) SELECT 'کار شماره ' || i, "
                                    "CASE WHEN i % 2 THEN 'باز' ELSE 'انجام شد' END FROM n"),
        { count }));
    std::atomic<bool> cancelled { false };
    std::vector<search_index::Progress> seen;
    const Result<void> first = search_index::bring_up_to_date(&cancelled, [&](const search_index::Progress& p) {
        seen.push_back(p);
        if (p.done > 0)
            cancelled = true;
    });
    QVERIFY(first.cancelled());
    QCOMPARE(seen.size(), size_t(2));
    QCOMPARE(seen.back().done, qint64(search_index::BUILD_BATCH));
    QCOMPARE(seen.back().total, qint64(count));
    QVERIFY(!search_index::ready());
    SearchPath taken = SearchPath::Index;
    QCOMPARE(searched_ids(QStringLiteral("شماره 25"), FILTER_ALL, &taken),
        matcher_ids(QStringLiteral("شماره 25"), FILTER_ALL));
    QCOMPARE(taken, SearchPath::MatcherIndexNotReady);

    // Changed both in the part built and in the part to come.
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET title = 'تغییر یافته' WHERE id IN (5, ?1)"), { count - 101 }));
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET status = 'انجام شد' WHERE id IN (7, ?1)"), { count - 1 }));
    cancelled = false;
    seen.clear();
    VERIFY_STORE_OK(
        search_index::bring_up_to_date(&cancelled, [&](const search_index::Progress& p) { seen.push_back(p); }));
    QVERIFY(!seen.empty());
    QCOMPARE(seen.front().done, qint64(search_index::BUILD_BATCH));
    QCOMPARE(seen.back().done, qint64(count));
    QVERIFY(search_index::ready());
    for (const QString& typed : { QStringLiteral("شماره 25"), QStringLiteral("تغییر"), QStringLiteral("شماره 5"),
             QStringLiteral("کار شماره") }) {
        for (const QString& status : { FILTER_ALL, STATUS_DONE, STATUS_OPEN }) {
            QCOMPARE(searched_ids(typed, status, &taken), matcher_ids(typed, status));
            QCOMPARE(taken, SearchPath::Index);
        }
    }
    QCOMPARE(searched_ids(QStringLiteral("تغییر"), FILTER_ALL, &taken), (std::vector<qint64> { count - 101, 5 }));
    const std::vector<qint64> done = searched_ids(QStringLiteral("کار شماره"), STATUS_DONE, &taken);
    QCOMPARE(done.size(), size_t(count / 2 + 2));
    QCOMPARE(done.front(), qint64(count));
    QCOMPARE(
        sql_value(QStringLiteral("SELECT count(*) FROM task_text"), {}, search_index::index_file()).toInt(), count);
}

// The index is a file of its own beside the database: the database file holds the log and no text of it.
void TestSearchIndex::index_file_is_beside_the_database()
{
    QVERIFY(fill_tricky_tasks());
    QVERIFY(build_index());
    QCOMPARE(QFileInfo(search_index::index_file()).absolutePath(), QFileInfo(DB_FILE).absolutePath());
    QVERIFY(QFileInfo(search_index::index_file()).isFile());
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'task_text%'")).toInt(), 0);
}

void TestSearchIndex::index_that_cannot_be_made_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<bool>("disk_full");

    QTest::newRow("a folder in its place") << "folder" << false;
    QTest::newRow("no room for a new file") << "no room" << true;
    QTest::newRow("its writes refused") << "refused" << false;
}

// Where no index file can be made, the build gives up with a failure, as often as it is started, and
// searches read every task.
void TestSearchIndex::index_that_cannot_be_made()
{
    QFETCH(QString, obstacle);
    QFETCH(bool, disk_full);

    QVERIFY(add_numbered_tasks(30));
    std::unique_ptr<DiskRoom> room;
    std::unique_ptr<Armed> refused;
    if (obstacle == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(search_index::index_file()));
    else if (obstacle == QLatin1String("no room"))
        room = std::make_unique<DiskRoom>("search-index", 0);
    else
        refused = std::make_unique<Armed>(FaultPoint::Write, SQLITE_IOERR_WRITE, true, 1, "search-index");

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("search index")));
    for (int start = 0; start < 2; ++start) {
        int reports = 0;
        const Result<void> result = bounded_build(&reports);
        QVERIFY(!result.ok());
        QVERIFY(!result.cancelled());
        QCOMPARE(result.disk_full(), disk_full);
        QCOMPARE(reports, 0);
        check_searches_read_every_task({ QStringLiteral("شماره 2"), QStringLiteral("کار شماره") });
    }
    if (obstacle == QLatin1String("folder"))
        QVERIFY(QFileInfo(search_index::index_file()).isDir());
}

// A disk that fills up while the index is built: the build stops for the rest of the run, says so once,
// and leaves the room to the tasks: its files are gone and the database logs nothing more for it.
void TestSearchIndex::full_disk_stops_the_build()
{
    QVERIFY(add_numbered_tasks(3000, QStringLiteral("شرح بلندی برای این کار که جای زیادی در نمایه می\u200Cگیرد")));
    {
        const DiskRoom room("search-index", 256 * 1024);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("search index")));
        int reports = 0;
        const Result<void> result = bounded_build(&reports);
        QVERIFY2(result.disk_full(), qPrintable(result.error()));
        QVERIFY2(reports < 10, qPrintable(QString::number(reports)));
    }
    QCOMPARE(index_files_left(), QStringList());
    QVERIFY(sql_value(QStringLiteral("SELECT token FROM search_index_state")).isNull());
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET title = 'تازه' WHERE id = 5")));
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM search_changes")).toInt(), 0);
    check_searches_read_every_task({ QStringLiteral("شماره 25"), QStringLiteral("تازه") });

    // Room again, but not in this run: nothing is made, and nothing more is said.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("search index")));
    int reports = 0;
    QVERIFY(bounded_build(&reports).disk_full());
    QCOMPARE(reports, 0);
    QCOMPARE(index_files_left(), QStringList());
}

void TestSearchIndex::room_left_on_the_disk_data()
{
    QTest::addColumn<qint64>("available");
    QTest::addColumn<qint64>("database");
    QTest::addColumn<bool>("starting");
    QTest::addColumn<bool>("room");

    constexpr qint64 MB = 1024 * 1024;
    QTest::newRow("a small disk nearly full, starting") << 7 * MB << 5 * MB << true << false;
    QTest::newRow("a small disk nearly full, building") << 7 * MB << 5 * MB << false << false;
    QTest::newRow("a large disk, starting") << 4000 * MB << 5 * MB << true << true;
    QTest::newRow("room for the backup, not for a new index") << 80 * MB << 20 * MB << true << false;
    QTest::newRow("room for the backup while building") << 80 * MB << 20 * MB << false << true;
    QTest::newRow("a large database on a large disk") << 4000 * MB << 900 * MB << true << false;
    QTest::newRow("a large database building") << 4000 * MB << 900 * MB << false << true;
    QTest::newRow("free space unknown") << qint64(-1) << 5 * MB << true << true;
}

// The index is a cache: it is made and grown only while the disk keeps room for the database to grow
// and for the backup of it made at exit.
void TestSearchIndex::room_left_on_the_disk()
{
    QFETCH(qint64, available);
    QFETCH(qint64, database);
    QFETCH(bool, starting);
    QFETCH(bool, room);

    QCOMPARE(search_index::leaves_room(available, database, starting), room);
}

void TestSearchIndex::tasks_without_integer_ids_data()
{
    QTest::addColumn<QString>("id_column");
    QTest::addColumn<QString>("id_of_i"); // the id of task i, as SQL over i

    QTest::newRow("text ids") << "id TEXT PRIMARY KEY"
                              << "'T' || i";
    QTest::newRow("integers and texts") << "id PRIMARY KEY"
                                        << "CASE WHEN i % 3 THEN i ELSE 'T' || i END";
    QTest::newRow("ids repeated") << "id INTEGER"
                                  << "i % 20";
    QTest::newRow("ids missing") << "id INTEGER"
                                 << "CASE WHEN i % 4 THEN i END";
    QTest::newRow("integers as text") << "id TEXT PRIMARY KEY"
                                      << "i";
}

// A tasks table that another program made with ids that are not unique integers: the build ends, and
// every search gets the matcher's answer, as far as such ids can be told apart.
void TestSearchIndex::tasks_without_integer_ids()
{
    QFETCH(QString, id_column);
    QFETCH(QString, id_of_i);

    QVERIFY(sql_exec(QStringLiteral("DROP TABLE tasks")));
    QVERIFY(sql_exec(QStringLiteral("CREATE TABLE tasks (%1, title TEXT NOT NULL, task_type TEXT, sender TEXT, "
                                    "create_date TEXT, deadline TEXT, next_follow_date TEXT, description TEXT, "
                                    "file_path TEXT, status TEXT, priority INTEGER, done_date TEXT)")
                         .arg(id_column)));
    QVERIFY(sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 41) "
                                    "INSERT INTO tasks (id, title, status) SELECT %1, 'کار شماره ' || i, "
                                    "CASE WHEN i % 2 THEN 'باز' ELSE 'انجام شد' END FROM n")
                         .arg(id_of_i)));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("search index")));
    int reports = 0;
    QVERIFY(!bounded_build(&reports).ok());
    QVERIFY2(reports < 10, qPrintable(QString::number(reports)));
    check_searches_read_every_task(
        { QStringLiteral("کار شماره"), QStringLiteral("شماره 1"), QStringLiteral("ماره 3") });
    // Not tried again in this run.
    QVERIFY(!bounded_build(&reports).ok());
    QCOMPARE(reports, 0);
}

void TestSearchIndex::two_builders_share_one_index_data()
{
    QTest::addColumn<bool>("untie"); // the index untied from the database before the second builder runs

    QTest::newRow("the second goes on with the first's index") << false;
    QTest::newRow("the second makes the index anew") << true;
}

// Two builders at once, as two instances of the program run them: one runs whole while the other is
// between two batches. Neither undoes the other's work, and the index they leave answers as the matcher.
void TestSearchIndex::two_builders_share_one_index()
{
    QFETCH(bool, untie);

    const int count = search_index::BUILD_BATCH * 3 + 10;
    QVERIFY(add_numbered_tasks(count));
    std::atomic<bool> cancelled { false };
    std::vector<qint64> first_done;
    bool second_ran = false;
    Result<void> second;
    const Result<void> first = search_index::bring_up_to_date(&cancelled, [&](const search_index::Progress& p) {
        first_done.push_back(p.done);
        if (p.done == 0 || second_ran)
            return;
        second_ran = true;
        if (untie && !sql_exec(QStringLiteral("UPDATE search_index_state SET token = NULL")))
            return;
        second = search_index::bring_up_to_date(&cancelled, {});
    });
    QVERIFY(second_ran);
    VERIFY_STORE_OK(second);
    VERIFY_STORE_OK(first);
    // The first never went back to build from the start.
    QVERIFY(std::is_sorted(first_done.begin(), first_done.end()));
    QVERIFY(search_index::ready());
    for (const QString& typed : { QStringLiteral("شماره 25"), QStringLiteral("کار شماره") }) {
        SearchPath taken = SearchPath::Matcher;
        QCOMPARE(searched_ids(typed, STATUS_DONE, &taken), matcher_ids(typed, STATUS_DONE));
        QCOMPARE(taken, SearchPath::Index);
    }
    QCOMPARE(
        sql_value(QStringLiteral("SELECT count(*) FROM task_text"), {}, search_index::index_file()).toInt(), count);
}

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_search_index.moc"
