#include "app/text_fold.h"

#include <QTest>

#include <sqlite3.h>

#include <atomic>

namespace
{

// vantorel_contains(text, needle) on a connection of its own, whose cancellation flag is `cancel`:
// "1", "0", "<NULL>" or SQLite's error message.
QString contains_by_sql(const QString& text, const QString& needle, const std::atomic<bool>* cancel = nullptr)
{
    sqlite3* db = nullptr;
    QString result = QStringLiteral("<failed>");
    const std::atomic<bool>* flag = cancel;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK && register_search_functions(db, &flag)) {
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = QByteArray("SELECT ") + SEARCH_CONTAINS_FUNCTION + "(?, ?)";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            const QString values[] = { text, needle };
            for (int i = 0; i < 2; ++i) {
                if (values[i].isNull())
                    sqlite3_bind_null(statement, i + 1);
                else
                    sqlite3_bind_text16(
                        statement, i + 1, values[i].utf16(), int(values[i].size() * 2), SQLITE_TRANSIENT);
            }
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_ROW)
                result = sqlite3_column_type(statement, 0) == SQLITE_NULL
                    ? QStringLiteral("<NULL>")
                    : QString::number(sqlite3_column_int(statement, 0));
            else
                result = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

// The SQL function's answer for one text, on a connection of its own; "<NULL>" for NULL.
QString folded_by_sql(const QString& text)
{
    sqlite3* db = nullptr;
    QString result = QStringLiteral("<failed>");
    if (sqlite3_open(":memory:", &db) == SQLITE_OK && register_search_functions(db)) {
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = QByteArray("SELECT ") + SEARCH_FOLD_FUNCTION + "(?)";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            if (text.isNull())
                sqlite3_bind_null(statement, 1);
            else
                sqlite3_bind_text16(statement, 1, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                const void* data = sqlite3_column_text16(statement, 0);
                result = data ? QString(static_cast<const QChar*>(data), sqlite3_column_bytes16(statement, 0) / 2)
                              : QStringLiteral("<NULL>");
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

} // namespace

class TestTextFold final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fold_data();
    void fold();
    void null_stays_null();
    void contains_data();
    void contains();
    void contains_stops_once_cancelled_data();
    void contains_stops_once_cancelled();
    void function_is_deterministic();
};

void TestTextFold::fold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Arabic yeh") << QStringLiteral("علي") << QStringLiteral("علی");
    QTest::newRow("alef maksura") << QStringLiteral("مصطفى") << QStringLiteral("مصطفی");
    QTest::newRow("Arabic kaf") << QStringLiteral("كتاب") << QStringLiteral("کتاب");
    QTest::newRow("Persian digits") << QStringLiteral("۱۲۳۴۵۶۷۸۹۰") << QStringLiteral("1234567890");
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٢٣٤٥٦٧٨٩٠") << QStringLiteral("1234567890");
    QTest::newRow("zero-width non-joiner") << QStringLiteral("می\u200Cشود") << QStringLiteral("میشود");
    QTest::newRow("kashida") << QStringLiteral("نـــامه") << QStringLiteral("نامه");
    QTest::newRow("vowel marks") << QStringLiteral("کِتابٌ مُهِمّ") << QStringLiteral("کتاب مهم");
    QTest::newRow("sukun and superscript alef") << QStringLiteral("رحمٰن سْ") << QStringLiteral("رحمن س");
    QTest::newRow("already folded") << QStringLiteral("علی کتاب 12") << QStringLiteral("علی کتاب 12");
    // LIKE's wildcards, ASCII case and everything outside the folded set are left alone.
    QTest::newRow("wildcards and case") << QStringLiteral("Re%_ort") << QStringLiteral("Re%_ort");
    QTest::newRow("other scripts and emoji")
        << QStringLiteral("é ж \U0001F4DD\uFE0F") << QStringLiteral("é ж \U0001F4DD\uFE0F");
    QTest::newRow("joiner other than ZWNJ kept") << QStringLiteral("a\u200Db") << QStringLiteral("a\u200Db");
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("");
    // Presentation forms read as the letters they stand for, folded in turn.
    QTest::newRow("presentation forms: ain lam yeh") << QStringLiteral("\uFECB\uFEE0\uFEF2") << QStringLiteral("علی");
    QTest::newRow("presentation form: isolated keheh") << QStringLiteral("\uFB8Eتاب") << QStringLiteral("کتاب");
    QTest::newRow("presentation form: Arabic kaf initial") << QStringLiteral("\uFEDBتاب") << QStringLiteral("کتاب");
    QTest::newRow("presentation form: lam alef ligature") << QStringLiteral("\uFEFB") << QStringLiteral("لا");
    QTest::newRow("presentation form: a word ligature") << QStringLiteral("\uFDF2") << QStringLiteral("الله");
    QTest::newRow("presentation form: heh with yeh above final")
        << QStringLiteral("خان\uFBA5") << QStringLiteral("خانه");
    QTest::newRow("presentation form: vowel mark with its space")
        << QStringLiteral("a\uFE76b") << QStringLiteral("a b");
    QTest::newRow("no-break zero-width space kept") << QStringLiteral("a\uFEFFb") << QStringLiteral("a\uFEFFb");
    QTest::newRow("heh with yeh above") << QStringLiteral("خانۀ") << QStringLiteral("خانه");
    QTest::newRow("heh and hamza above") << QStringLiteral("خانهٔ") << QStringLiteral("خانه");
}

void TestTextFold::fold()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(fold_search_text(text), expected);
    // The SQL side must fold exactly as the C++ side, or a typed pattern and a stored text part.
    QCOMPARE(folded_by_sql(text), expected);
}

void TestTextFold::null_stays_null()
{
    QCOMPARE(folded_by_sql(QString()), QStringLiteral("<NULL>"));
}

void TestTextFold::function_is_deterministic()
{
    // SQLite accepts only deterministic functions in an index on an expression.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
    QVERIFY(register_search_functions(db));
    const QByteArray sql = QByteArray("CREATE TABLE t (x TEXT); CREATE INDEX i ON t (") + SEARCH_FOLD_FUNCTION + "(x))";
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message);
    const QByteArray text = message ? QByteArray(message) : QByteArray();
    sqlite3_free(message);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, text.constData());
}

void TestTextFold::contains_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("expected");

    QTest::newRow("found") << QStringLiteral("پیگیری نامه") << QStringLiteral("نامه") << "1";
    QTest::newRow("not found") << QStringLiteral("پیگیری نامه") << QStringLiteral("جلسه") << "0";
    QTest::newRow("ASCII case ignored, as LIKE does") << QStringLiteral("Report") << QStringLiteral("rEPORT") << "1";
    QTest::newRow("other case kept") << QStringLiteral("Ж") << QStringLiteral("ж") << "0";
    QTest::newRow("both sides folded") << QStringLiteral("مي\u200Cخواهم") << QStringLiteral("میخواهم") << "1";
    QTest::newRow("presentation forms in the text")
        << QStringLiteral("\uFECB\uFEE0\uFEF2") << QStringLiteral("علی") << "1";
    QTest::newRow("heh with yeh above against heh and hamza")
        << QStringLiteral("خانۀ ما") << QStringLiteral("خانهٔ") << "1";
    QTest::newRow("NUL is a character: found") << QStringLiteral("ab\u0000cd") << QStringLiteral("b\u0000c") << "1";
    QTest::newRow("NUL is a character: not cut there") << QStringLiteral("ab") << QStringLiteral("b\u0000c") << "0";
    QTest::newRow("text after a stored NUL") << QStringLiteral("x\u0000نامه") << QStringLiteral("نامه") << "1";
    QTest::newRow("wildcards are plain characters") << QStringLiteral("100%") << QStringLiteral("0%") << "1";
    QTest::newRow("overlapping prefix") << QStringLiteral("aabaabaaab") << QStringLiteral("aaab") << "1";
    // A million characters against 32,000 that nearly match at every place: linear, not their product.
    QTest::newRow("long text, long needle, no match")
        << QString(1000000, QLatin1Char('a')) << QString(31999, QLatin1Char('a')) + QLatin1Char('b') << "0";
    QTest::newRow("long text, long needle, match at the end")
        << QString(1000000, QLatin1Char('a')) + QLatin1Char('b') << QString(31999, QLatin1Char('a')) + QLatin1Char('b')
        << "1";
    QTest::newRow("empty needle") << QStringLiteral("x") << QStringLiteral("") << "1";
    QTest::newRow("NULL text") << QString() << QStringLiteral("x") << "<NULL>";
}

void TestTextFold::contains()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(QString, expected);
    QCOMPARE(contains_by_sql(text, needle), expected);
}

void TestTextFold::contains_stops_once_cancelled_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("stopped");
    // Looked at once for every 64 KiB of text: a short text is done before the first look.
    QTest::newRow("10 MB description") << 5000000 << true;
    QTest::newRow("short title") << 100 << false;
}

// Inside one call no progress handler runs; the function itself looks at the flag.
void TestTextFold::contains_stops_once_cancelled()
{
    QFETCH(int, length);
    QFETCH(bool, stopped);
    const std::atomic<bool> cancelled { true };
    const QString result = contains_by_sql(QString(length, QChar(u'ا')), QStringLiteral("ب"), &cancelled);
    QCOMPARE(result, stopped ? QStringLiteral("interrupted") : QStringLiteral("0"));
    const std::atomic<bool> running { false };
    QCOMPARE(contains_by_sql(QString(length, QChar(u'ا')), QStringLiteral("ب"), &running), QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(TestTextFold)
#include "tst_text_fold.moc"
