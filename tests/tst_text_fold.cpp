#include "app/text_fold.h"

#include <QTest>

#include <sqlite3.h>

namespace
{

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

QTEST_GUILESS_MAIN(TestTextFold)
#include "tst_text_fold.moc"
