/*
 * Checks the folding of search text and the SQL functions for folding, plain search and LIKE
 * matching, by running them inside real SQLite connections. QtTest feeds table rows to the tests,
 * and most of these go through small helpers that open an in-memory database, register the
 * functions, run one SELECT and turn its answer into a string. Because NULL and errors become
 * strings as well, one comparison covers values, NULL and cancellation. LIKE matching is also held
 * against SQLite's own operator, both on chosen rows and on seeded random texts. No state is
 * shared between tests: the functions belong to a connection, so each new connection has to
 * register them before its SQL is prepared.
 */
#include "app/store/text_fold.h"

#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>

#include <atomic>

namespace
{

// One SELECT of a single value on a connection of its own, whose cancellation flag is `cancel`, the
// texts bound in order (a null QString as NULL): "1", "0", "<NULL>" or SQLite's error message.
QString scalar_by_sql(const QByteArray& sql, const QStringList& values, const std::atomic<bool>* cancel = nullptr)
{
    // Starts as null because sqlite3_close and sqlite3_finalize both accept null, so the cleanup
    // below is the same whichever step failed.
    sqlite3* db = nullptr;
    // Stays in place when opening, registering or preparing fails. It equals none of the answers
    // the tests expect, so such a failure cannot pass for a result.
    QString result = QStringLiteral("<failed>");
    // Registration receives the address of this local pointer, not the flag itself. The pointer
    // therefore has to live as long as the connection, which holds because sqlite3_close runs
    // before the function returns. Without a `cancel` argument the address is still valid and the
    // pointer found there is null.
    const std::atomic<bool>* flag = cancel;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK && register_search_functions(db, &flag)) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            // SQLite numbers its parameters from 1, hence i + 1 for the list's index i.
            for (int i = 0; i < values.size(); ++i) {
                // A null QString and an empty one are different inputs here: the first is bound as
                // NULL, the second as a text of length zero. The length is passed in bytes, two
                // for each UTF-16 unit, so a NUL inside the text does not end it. SQLITE_TRANSIENT
                // has SQLite take its own copy.
                if (values[i].isNull())
                    sqlite3_bind_null(statement, i + 1);
                else
                    sqlite3_bind_text16(
                        statement, i + 1, values[i].utf16(), int(values[i].size() * 2), SQLITE_TRANSIENT);
            }
            // A SELECT without FROM gives one row, so a single step is enough. An error raised
            // inside the called function also surfaces here, and its message has to be read before
            // other calls on this connection replace it.
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_ROW)
                result = sqlite3_column_type(statement, 0) == SQLITE_NULL
                    ? QStringLiteral("<NULL>")
                    : QString::number(sqlite3_column_int(statement, 0));
            else
                result = QString::fromUtf8(sqlite3_errmsg(db));
        }
        // The statement has to go before the connection: sqlite3_close refuses to close while a
        // prepared statement is left.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

// vantorel_contains(text, needle).
QString contains_by_sql(const QString& text, const QString& needle, const std::atomic<bool>* cancel = nullptr)
{
    // A function name cannot be a bound parameter, so it is joined into the SQL, while the texts
    // are bound and need no quoting.
    return scalar_by_sql(QByteArray("SELECT ") + SEARCH_CONTAINS_FUNCTION + "(?, ?)", { text, needle }, cancel);
}

// vantorel_like(text, pattern, folded).
QString like_by_sql(const QString& text, const QString& pattern, bool folded, const std::atomic<bool>* cancel = nullptr)
{
    // The text comes first and the pattern second, the order of "text LIKE pattern". `folded` is
    // written into the SQL as a literal 1 or 0, since scalar_by_sql binds nothing but texts.
    return scalar_by_sql(
        QByteArray("SELECT ") + SEARCH_LIKE_FUNCTION + (folded ? "(?, ?, 1)" : "(?, ?, 0)"), { text, pattern }, cancel);
}

// SQLite's own LIKE on the same texts, folded by the C++ fold when `folded`: the answer ours must give.
QString sqlite_like(const QString& text, const QString& pattern, bool folded)
{
    // Gives SQLite's LIKE, which knows nothing of the fold, texts that are already folded. A null
    // value passes through untouched, so that it is still bound as NULL.
    const auto prepared = [folded](const QString& value) {
        if (!folded || value.isNull())
            return value;
        // If the fold returns a null string for a text that was not null, for instance one made of
        // dropped characters alone, scalar_by_sql would bind it as NULL and LIKE would answer NULL
        // instead of 0 or 1. An empty string keeps it a text.
        const QString folded_value = fold_search_text(value);
        return folded_value.isNull() ? QStringLiteral("") : folded_value;
    };
    return scalar_by_sql("SELECT ? LIKE ?", { prepared(text), prepared(pattern) });
}

// The SQL function's answer for one text, on a connection of its own; "<NULL>" for NULL.
QString folded_by_sql(const QString& text)
{
    // Separate from scalar_by_sql because the answer is a text, not a number, and no cancellation
    // flag is handed to the registration.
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
                // The text is fetched before its byte count, because fetching it may convert the
                // value to UTF-16 and the count has to belong to that form. A null pointer stands
                // for SQL NULL. Building the QString from pointer and length copies the
                // characters, NULs included, before sqlite3_finalize releases them.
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

// QtTest runs the private slots as tests, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row. Renaming one of such a pair
// without the other cuts the test off from its rows.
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
    void like_data();
    void like();
    void like_over_many_rows_data();
    void like_over_many_rows();
    void like_agrees_with_sqlite_on_random_texts_data();
    void like_agrees_with_sqlite_on_random_texts();
    void like_stops_once_cancelled_data();
    void like_stops_once_cancelled();
};

// Each row pairs a spelling with its folded form. Some characters are replaced, such as U+064A by
// U+06CC, and others are dropped, such as U+200C and the vowel marks, so a folded text can be
// shorter than its source. It can also be longer, as a ligature opens into several letters.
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
    // The kashidas are dropped, not replaced: seven characters go in and four come out.
    QTest::newRow("kashida") << QStringLiteral("نـــامه") << QStringLiteral("نامه");
    QTest::newRow("vowel marks") << QStringLiteral("کِتابٌ مُهِمّ") << QStringLiteral("کتاب مهم");
    QTest::newRow("sukun and superscript alef") << QStringLiteral("رحمٰن سْ") << QStringLiteral("رحمن س");
    // Folding a folded text changes nothing, so stored text that is already in this form still
    // compares equal.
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
    // Two steps in one: U+FBA5 is the final form of heh with yeh above, which the fold then
    // reduces to plain heh, as in the row for that letter below.
    QTest::newRow("presentation form: heh with yeh above final")
        << QStringLiteral("خان\uFBA5") << QStringLiteral("خانه");
    // U+FE76 stands for a space followed by a fatha. The fatha is dropped like other vowel marks
    // and the space remains.
    QTest::newRow("presentation form: vowel mark with its space")
        << QStringLiteral("a\uFE76b") << QStringLiteral("a b");
    // U+FEFF lies in the same Unicode block as many presentation forms but is not one, so a rule
    // covering the whole block would wrongly change it.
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

// Needs a test of its own because QString compares null and empty as equal, so the fold table
// could not tell them apart. The "<NULL>" string from folded_by_sql can.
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
    // The table is empty, so no row is folded here. SQLite checks that the function is
    // deterministic while it handles CREATE INDEX, and a refusal comes back as an error code with
    // a message.
    const QByteArray sql = QByteArray("CREATE TABLE t (x TEXT); CREATE INDEX i ON t (") + SEARCH_FOLD_FUNCTION + "(x))";
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message);
    // The message is copied because its memory belongs to SQLite and is freed on the next line. It
    // stays null on success, which sqlite3_free accepts. The verdict waits until after the close,
    // since a failing QVERIFY2 returns at once.
    const QByteArray text = message ? QByteArray(message) : QByteArray();
    sqlite3_free(message);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, text.constData());
}

// Rows give the text, the needle and the answer as a string, so that "<NULL>" fits in the same
// column as "1" and "0".
void TestTextFold::contains_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("expected");

    QTest::newRow("found") << QStringLiteral("پیگیری نامه") << QStringLiteral("نامه") << "1";
    QTest::newRow("not found") << QStringLiteral("پیگیری نامه") << QStringLiteral("جلسه") << "0";
    QTest::newRow("ASCII case ignored, as LIKE does") << QStringLiteral("Report") << QStringLiteral("rEPORT") << "1";
    QTest::newRow("other case kept") << QStringLiteral("Ж") << QStringLiteral("ж") << "0";
    // The text has an Arabic yeh and a non-joiner, the needle neither. They meet once the yeh is
    // replaced and the joiner dropped.
    QTest::newRow("both sides folded") << QStringLiteral("مي\u200Cخواهم") << QStringLiteral("میخواهم") << "1";
    QTest::newRow("presentation forms in the text")
        << QStringLiteral("\uFECB\uFEE0\uFEF2") << QStringLiteral("علی") << "1";
    QTest::newRow("heh with yeh above against heh and hamza")
        << QStringLiteral("خانۀ ما") << QStringLiteral("خانهٔ") << "1";
    QTest::newRow("NUL is a character: found") << QStringLiteral("ab\u0000cd") << QStringLiteral("b\u0000c") << "1";
    QTest::newRow("NUL is a character: not cut there") << QStringLiteral("ab") << QStringLiteral("b\u0000c") << "0";
    QTest::newRow("text after a stored NUL") << QStringLiteral("x\u0000نامه") << QStringLiteral("نامه") << "1";
    QTest::newRow("wildcards are plain characters") << QStringLiteral("100%") << QStringLiteral("0%") << "1";
    // The needle sits at index 6. Before that, at 0 and at 3, "aa" fits and the next character is
    // "b" instead of "a", so the search has to resume correctly after a partial match.
    QTest::newRow("overlapping prefix") << QStringLiteral("aabaabaaab") << QStringLiteral("aaab") << "1";
    // A million characters against 32,000 that nearly match at every place: linear, not their product.
    QTest::newRow("long text, long needle, no match")
        << QString(1000000, QLatin1Char('a')) << QString(31999, QLatin1Char('a')) + QLatin1Char('b') << "0";
    // The match begins at index 968001, which is 1,000,000 minus the needle's 31,999 leading
    // letters, and ends on the text's last character. A search that stops one place early would
    // miss it.
    QTest::newRow("long text, long needle, match at the end")
        << QString(1000000, QLatin1Char('a')) + QLatin1Char('b') << QString(31999, QLatin1Char('a')) + QLatin1Char('b')
        << "1";
    // An empty needle is contained in any text, whereas an empty LIKE pattern matches just the
    // empty text, as like_data shows.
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
    // 100 characters are 200 bytes, far below 64 KiB, so the call finishes with a normal answer
    // although the flag is set.
    QTest::newRow("short title") << 100 << false;
}

// Inside one call no progress handler runs; the function itself looks at the flag.
void TestTextFold::contains_stops_once_cancelled()
{
    QFETCH(int, length);
    QFETCH(bool, stopped);
    // The flag is set before the query starts, so the outcome depends on the amount of text alone
    // and not on the timing of a second thread.
    const std::atomic<bool> cancelled { true };
    // The needle's letter does not occur in the text, so the search cannot end early with a match
    // and has to go through the whole length.
    const QString result = contains_by_sql(QString(length, QChar(u'ا')), QStringLiteral("ب"), &cancelled);
    // "interrupted" is SQLite's own message for SQLITE_INTERRUPT, handed on by scalar_by_sql when
    // the step fails.
    QCOMPARE(result, stopped ? QStringLiteral("interrupted") : QStringLiteral("0"));
    // The same text with the flag clear has to run to its end, which shows that the flag, not the
    // length, stopped the first call.
    const std::atomic<bool> running { false };
    QCOMPARE(contains_by_sql(QString(length, QChar(u'ا')), QStringLiteral("ب"), &running), QStringLiteral("0"));
}

// The pattern comes before the text in these rows, while like_by_sql and sqlite_like take the text
// first.
void TestTextFold::like_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("folded");
    QTest::addColumn<QString>("expected");
    // Whether SQLite's LIKE on the same texts must give the same answer; only where NUL is concerned
    // do the two differ, on purpose.
    QTest::addColumn<bool>("as_like");

    const QString letter = QStringLiteral("پیگیری نامه");
    QTest::newRow("no wildcard, the whole text") << QStringLiteral("پیگیری نامه") << letter << true << "1" << true;
    QTest::newRow("no wildcard, part of the text") << QStringLiteral("نامه") << letter << true << "0" << true;
    QTest::newRow("leading %") << QStringLiteral("%نامه") << letter << true << "1" << true;
    QTest::newRow("leading %, not at the end") << QStringLiteral("%پیگیری") << letter << true << "0" << true;
    QTest::newRow("trailing %") << QStringLiteral("پیگیری%") << letter << true << "1" << true;
    QTest::newRow("both ends") << QStringLiteral("%گیر%") << letter << true << "1" << true;
    QTest::newRow("several %, in order") << QStringLiteral("%پ%ی%ن%ه") << letter << true << "1" << true;
    // The heh is the text's last letter, so nothing is left after it in which the nun could be
    // found.
    QTest::newRow("several %, out of order") << QStringLiteral("%ه%ن%") << letter << true << "0" << true;
    QTest::newRow("%%%%") << QStringLiteral("%%%%") << letter << true << "1" << true;
    QTest::newRow("%%%% on an empty text") << QStringLiteral("%%%%") << QStringLiteral("") << true << "1" << true;
    QTest::newRow("empty pattern, empty text") << QStringLiteral("") << QStringLiteral("") << true << "1" << true;
    QTest::newRow("empty pattern, a text") << QStringLiteral("") << QStringLiteral("x") << true << "0" << true;
    QTest::newRow("pattern longer than the text")
        << QStringLiteral("%abcdef%") << QStringLiteral("abc") << true << "0" << true;
    QTest::newRow("more _ than characters") << QStringLiteral("____") << QStringLiteral("abc") << true << "0" << true;
    QTest::newRow("as many _ as characters") << QStringLiteral("___") << QStringLiteral("abc") << true << "1" << true;
    QTest::newRow("%_% needs one character") << QStringLiteral("%_%") << QStringLiteral("") << true << "0" << true;
    QTest::newRow("_ on a Persian letter") << QStringLiteral("عل_") << QStringLiteral("علی") << true << "1" << true;
    QTest::newRow("one Persian letter is one _") << QStringLiteral("__") << QStringLiteral("ی") << true << "0" << true;
    // U+1F44D takes two UTF-16 units, a surrogate pair. "_" has to consume both, or this row would
    // answer 0 and the next one 1.
    QTest::newRow("_ on an emoji beyond U+FFFF")
        << QStringLiteral("_") << QStringLiteral("\U0001F44D") << true << "1" << true;
    QTest::newRow("an emoji beyond U+FFFF is one _")
        << QStringLiteral("__") << QStringLiteral("\U0001F44D") << true << "0" << true;
    QTest::newRow("emoji with its skin tone: two _")
        << QStringLiteral("تأیید __") << QStringLiteral("تأیید \U0001F44D\U0001F3FD") << true << "1" << true;
    QTest::newRow("variation selector is a character of its own")
        << QStringLiteral("%\u2764_") << QStringLiteral("دل \u2764\uFE0F") << true << "1" << true;
    // The pattern's "_" takes the first zero of "100%". The text's own "%" is an ordinary
    // character that the closing "%" passes over.
    QTest::newRow("_ over a text's own % and _")
        << QStringLiteral("%1_0%") << QStringLiteral("100% کار") << true << "1" << true;
    QTest::newRow("% is never literal") << QStringLiteral("100%") << QStringLiteral("100 کار") << true << "1" << true;
    QTest::newRow("ASCII case ignored") << QStringLiteral("%REPORT%") << QStringLiteral("final report") << true << "1"
                                        << true;
    QTest::newRow("ASCII case ignored unfolded")
        << QStringLiteral("r_PORT") << QStringLiteral("Report") << false << "1" << true;
    QTest::newRow("other case kept") << QStringLiteral("Ж") << QStringLiteral("ж") << true << "0" << true;
    // At index 0 "aa" fits and then "a" meets "b". The next try has to begin at index 1, where
    // "aab" fits, and not after the characters already compared.
    QTest::newRow("a match only after a restart")
        << QStringLiteral("%aab%") << QStringLiteral("aaab") << true << "1" << true;
    // From index 0 "ab" fits and "_" takes "x", then "a" meets "d". The match is at index 3, so
    // what "_" consumed has to be given back on a restart.
    QTest::newRow("a restart inside a _ run")
        << QStringLiteral("%ab_d%") << QStringLiteral("abxabcd") << true << "1" << true;
    // "b_c" first fits at index 1 as "bxc", but text follows it. With no "%" after it, the last
    // part must end where the text ends, which "byc" at index 4 does.
    QTest::newRow("the last part at the very end")
        << QStringLiteral("a%b_c") << QStringLiteral("abxcbyc") << true << "1" << true;
    QTest::newRow("the last part one short of the end")
        << QStringLiteral("a%b_c") << QStringLiteral("abxcbycd") << true << "0" << true;

    // Folded spellings, typed or stored, find each other; unfolded, they do not.
    QTest::newRow("Arabic yeh typed, folded")
        << QStringLiteral("%علي%") << QStringLiteral("نامه علی") << true << "1" << true;
    QTest::newRow("Arabic yeh typed, unfolded")
        << QStringLiteral("%علي%") << QStringLiteral("نامه علی") << false << "0" << true;
    QTest::newRow("Arabic kaf stored, folded")
        << QStringLiteral("%کت_ب%") << QStringLiteral("كتاب") << true << "1" << true;
    QTest::newRow("digits of another script, folded")
        << QStringLiteral("نامه ۱_۳%") << QStringLiteral("نامه 123 اداری") << true << "1" << true;
    QTest::newRow("presentation forms stored, folded")
        << QStringLiteral("_لی") << QStringLiteral("\uFECB\uFEE0\uFEF2") << true << "1" << true;
    // U+FDF2 folds to four letters, one for each "_". The next row leaves it unfolded, where a
    // single "_" takes it whole.
    QTest::newRow("a ligature is its letters once folded")
        << QStringLiteral("____") << QStringLiteral("\uFDF2") << true << "1" << true;
    QTest::newRow("a ligature is one character unfolded")
        << QStringLiteral("_") << QStringLiteral("\uFDF2") << false << "1" << true;
    // The fold drops the joiner from the text, so yeh and sheen become neighbours and "_" has no
    // character to take. Unfolded, in the next row, the joiner itself fills that place.
    QTest::newRow("non-joiner folded away: nothing for _")
        << QStringLiteral("%می_شود%") << QStringLiteral("می\u200Cشود") << true << "0" << true;
    QTest::newRow("non-joiner kept unfolded: taken by _")
        << QStringLiteral("%می_شود%") << QStringLiteral("می\u200Cشود") << false << "1" << true;
    QTest::newRow("vowel marks folded away")
        << QStringLiteral("%کتاب%") << QStringLiteral("کِتاب") << true << "1" << true;

    // Many "%" against a long text that never holds the last letter: polynomial, not exponential.
    QTest::newRow("many % and no match") << QStringLiteral("%a%a%a%a%a%a%a%a%a%a%a%a%b")
                                         << QString(20000, QLatin1Char('a')) << true << "0" << true;
    // The parts before a "%" gain nothing from being moved later once they fit at their earliest
    // place, so a matcher need retry only from the newest "%". Retrying from all of them is what
    // makes the work explode.
    QTest::newRow("many % and _, no match")
        << QStringLiteral("%a_%a_%a_%a_%a_%a_%a_%a_%b_%") << QString(20000, QLatin1Char('a')) << false << "0" << true;
    // From nearly each place 190 letters and the "_" fit before the last letter fails, so the cost
    // is about the text's length times the part's length: close to four million comparisons.
    QTest::newRow("a long part nearly matching everywhere")
        << QStringLiteral("%") + QString(190, QChar(u'ا')) + QStringLiteral("_ب%") << QString(20000, QChar(u'ا'))
        << true << "0" << true;

    // The text has three UTF-16 units, yet "a_" covers all of it: the lone high surrogate and the
    // "b" behind it are read together as one character. SQLite's LIKE answers the same, hence the
    // true in the last column.
    QTest::newRow("unpaired surrogate is one character")
        << QStringLiteral("a_") << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") << false << "1" << true;
    QTest::newRow("NULL text") << QStringLiteral("%") << QString() << true << "<NULL>" << true;
    QTest::newRow("NULL pattern") << QString() << QStringLiteral("x") << true << "<NULL>" << true;

    // LIKE ends a text at its first NUL; here it is one more character, as in a plain search.
    QTest::newRow("text after a stored NUL")
        << QStringLiteral("%بعد%") << QStringLiteral("قبل\u0000بعد") << true << "1" << false;
    // LIKE sees just "a" here, so "a_b" fails for it, while our function lets "_" take the NUL.
    QTest::newRow("_ on a stored NUL") << QStringLiteral("a_b") << QStringLiteral("a\u0000b") << false << "1" << false;
    QTest::newRow("text before a stored NUL")
        << QStringLiteral("%قبل%") << QStringLiteral("قبل\u0000بعد") << true << "1" << true;
}

// Rows marked as differing must really differ: if SQLite's answer came to equal ours, the test
// would fail and the mark would have to be changed.
void TestTextFold::like()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, folded);
    QFETCH(QString, expected);
    QFETCH(bool, as_like);
    QCOMPARE(like_by_sql(text, pattern, folded), expected);
    const QString by_sqlite = sqlite_like(text, pattern, folded);
    if (as_like)
        QCOMPARE(by_sqlite, expected);
    else
        QVERIFY(by_sqlite != expected);
}

// The answers follow the six inserted rows, the third of which is NULL. "ab" also matches the
// sixth, 'AB', because ASCII case is ignored.
void TestTextFold::like_over_many_rows_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("folded");
    QTest::addColumn<QString>("expected"); // one answer a row, in the rows' order
    QTest::newRow("anchored, folded") << QStringLiteral("ab") << true << "0 1 <NULL> 0 0 1";
    QTest::newRow("anchored, unfolded") << QStringLiteral("ab") << false << "0 1 <NULL> 0 0 1";
    QTest::newRow("a word anywhere, folded") << QStringLiteral("%نامه%") << true << "1 0 <NULL> 0 1 0";
    QTest::newRow("a word and _, unfolded") << QStringLiteral("%نام_%") << false << "1 0 <NULL> 0 1 0";
    QTest::newRow("two characters") << QStringLiteral("__") << true << "0 1 <NULL> 0 0 1";
}

// One statement over rows of different lengths: the pattern is made once and a row's folded text
// never leaks into the next, shorter one.
void TestTextFold::like_over_many_rows()
{
    QFETCH(QString, pattern);
    QFETCH(bool, folded);
    QFETCH(QString, expected);
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
    QVERIFY(register_search_functions(db));
    // hex(zeroblob(1000)) gives "00" a thousand times, and replace turns each pair into one Arabic
    // yeh. The first row is thus over a thousand characters long and is followed by much shorter
    // ones, which would expose anything left over from it. The ids follow the order of insertion.
    const QByteArray fill = "CREATE TABLE t (id INTEGER PRIMARY KEY, x TEXT); INSERT INTO t (x) VALUES "
                            "('پیگیری نامه ۱۲ و نامهٔ دیگر ' || replace(hex(zeroblob(1000)), '00', 'ي')), "
                            "('ab'), (NULL), (''), ('نامه'), ('AB')";
    QCOMPARE(sqlite3_exec(db, fill.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    const QByteArray sql = QByteArray("SELECT ") + SEARCH_LIKE_FUNCTION + (folded ? "(x, ?, 1)" : "(x, ?, 0)")
        + ", x LIKE ? FROM t ORDER BY id";
    sqlite3_stmt* statement = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr), SQLITE_OK);
    // The SQL has two separate "?" marks, one for our function and one for LIKE, so the same
    // pattern is bound twice. Both bindings hold for all rows of the statement.
    sqlite3_bind_text16(statement, 1, pattern.utf16(), int(pattern.size() * 2), SQLITE_TRANSIENT);
    sqlite3_bind_text16(statement, 2, pattern.utf16(), int(pattern.size() * 2), SQLITE_TRANSIENT);
    QStringList ours;
    QStringList theirs;
    // Reads the current row of `statement`, so it may be called only between a step that returned
    // a row and the next step or the finalize.
    const auto answer = [statement](int column) {
        return sqlite3_column_type(statement, column) == SQLITE_NULL
            ? QStringLiteral("<NULL>")
            : QString::number(sqlite3_column_int(statement, column));
    };
    // An error ends the loop just as the end of the rows does. The list is then too short and
    // fails the comparison with `expected`.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ours << answer(0);
        theirs << answer(1);
    }
    // Closed before the comparisons, because a failing QCOMPARE leaves the function at once.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    QCOMPARE(ours.join(QLatin1Char(' ')), expected);
    // The stored texts need no folding for these patterns: LIKE must agree row by row.
    QCOMPARE(theirs, ours);
}

// Fixed seeds make each run draw the same texts, so a failure can be repeated. Folded and unfolded
// matching get two seeds each, with 1500 comparisons per seed.
void TestTextFold::like_agrees_with_sqlite_on_random_texts_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("folded");
    QTest::newRow("folded, seed 1") << quint32(1) << true;
    QTest::newRow("folded, seed 2") << quint32(2) << true;
    QTest::newRow("unfolded, seed 3") << quint32(3) << false;
    QTest::newRow("unfolded, seed 4") << quint32(4) << false;
}

// Short texts and patterns from a few characters that the fold, the case rule and the wildcards each
// treat their own way: whatever SQLite's LIKE answers, ours must answer too.
void TestTextFold::like_agrees_with_sqlite_on_random_texts()
{
    QFETCH(quint32, seed);
    QFETCH(bool, folded);
    // The two wildcards have to stay last: the loop leaves them out of most texts by drawing from
    // the first PIECES - 2 entries, 10 of 12. A new piece belongs before them.
    const QString pieces[] = { QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("ی"),
        QStringLiteral("ي"), QStringLiteral("\u200C"), QStringLiteral("\U0001F44D"), QStringLiteral("\uFEFB"),
        QStringLiteral("۱"), QStringLiteral("1"), QStringLiteral("%"), QStringLiteral("_") };
    constexpr int PIECES = int(sizeof pieces / sizeof pieces[0]);
    QRandomGenerator random(seed);
    int matched = 0;
    for (int i = 0; i < 1500; ++i) {
        // Texts hold "%" and "_" only now and then.
        const int kinds = random.bounded(4) == 0 ? PIECES : PIECES - 2;
        // Both start empty, not null. Otherwise a length of 0 would bind NULL and the answer would
        // be "<NULL>" instead of 0 or 1.
        QString text = QStringLiteral("");
        QString pattern = QStringLiteral("");
        const int length = random.bounded(13);
        const bool from_text = random.bounded(2) == 0;
        for (int k = 0; k < length; ++k) {
            const QString& piece = pieces[random.bounded(kinds)];
            text += piece;
            // Half the patterns are the text with some of its pieces made wildcards or left out,
            // so that they mostly match; the others are pieces at random.
            const int choice = random.bounded(10);
            // Random patterns stop after seven pieces, while texts may have twelve. For a pattern
            // made from the text, the draw from 0 to 9 gives "_" for 0 and 1, "%" for 2 and 3,
            // leaves the piece out for 4 and copies it for 5 to 9, so about half the pieces stay
            // as they are.
            if (!from_text)
                pattern += k < 7 ? pieces[random.bounded(PIECES)] : QString();
            else if (choice < 2)
                pattern += QLatin1Char('_');
            else if (choice < 4)
                pattern += QLatin1Char('%');
            else if (choice < 5)
                continue;
            else
                pattern += piece;
        }
        const QString ours = like_by_sql(text, pattern, folded);
        const QString theirs = sqlite_like(text, pattern, folded);
        if (ours != theirs)
            QFAIL(
                qPrintable(QStringLiteral("\"%1\" LIKE \"%2\": %3, SQLite says %4").arg(text, pattern, ours, theirs)));
        // Counts matches for the check below, which wants more than 150 and fewer than 1350 out of
        // 1500. It also catches a helper that fails on both sides: "<failed>" equals "<failed>",
        // but the count would stay at 0.
        matched += ours == QLatin1String("1") ? 1 : 0;
    }
    // Both answers were given often enough for the comparison to mean something.
    QVERIFY2(matched > 150 && matched < 1350, qPrintable(QString::number(matched)));
}

void TestTextFold::like_stops_once_cancelled_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("folded");
    QTest::addColumn<bool>("stopped");
    // The text is made of alef alone, so the first letter is found and the second never is. No
    // match can cut the reading short.
    const QString no_such_order = QStringLiteral("%ا%ب%ج%د%ه%و_ز%");
    // Each try can read 192 characters, 384 bytes, before it fails, so about 170 starting places
    // are enough to pass 64 KiB although the whole text is smaller than that.
    const QString long_part = QStringLiteral("%") + QString(190, QChar(u'ا')) + QStringLiteral("_ب%");
    // Looked at once for every 64 KiB of text read: a short text is done before the first look.
    QTest::newRow("10 MB description, folded") << no_such_order << 5000000 << true << true;
    QTest::newRow("10 MB description, unfolded") << no_such_order << 5000000 << false << true;
    QTest::newRow("short title") << no_such_order << 100 << true << false;
    // 40 KiB, but read again from each place for the long part: the reading counts, not the length.
    QTest::newRow("40 KiB read over and over, folded") << long_part << 20000 << true << true;
    QTest::newRow("40 KiB read over and over, unfolded") << long_part << 20000 << false << true;
}

// Inside one call no progress handler runs; the function itself looks at the flag.
void TestTextFold::like_stops_once_cancelled()
{
    QFETCH(QString, pattern);
    QFETCH(int, length);
    QFETCH(bool, folded);
    QFETCH(bool, stopped);
    // One repeated letter gives neither pattern a match, so an uncancelled call has to answer "0"
    // for each row.
    const QString text(length, QChar(u'ا'));
    const std::atomic<bool> cancelled { true };
    QCOMPARE(like_by_sql(text, pattern, folded, &cancelled), stopped ? QStringLiteral("interrupted") : "0");
    // With the flag clear even the longest rows must reach an answer, so "interrupted" above can
    // come from nothing but the flag.
    const std::atomic<bool> running { false };
    QCOMPARE(like_by_sql(text, pattern, folded, &running), QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(TestTextFold)
#include "tst_text_fold.moc"
