#pragma once

// What the store's own tests need, with nothing from the windows: fresh data folders, SQL run beside
// the code under test, file fixtures and the calendar's reference tables. It links the store, Qt Core,
// QtTest and SQLite only, so a store test that builds against it cannot reach for a widget.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

struct sqlite3;

// QVERIFY for a store operation's result: a failure is reported with its message.
#define VERIFY_STORE_OK(expression)                                                                                    \
    do {                                                                                                               \
        const auto& verified_result = (expression);                                                                    \
        QVERIFY2(verified_result.ok(), qPrintable(verified_result.error()));                                           \
    } while (false)

namespace test_support
{

// Fresh data for one test: APPDATA points into a temporary folder and the data locations are fixed
// again, so no test ever touches a real user's files. The working directory, where a program run
// from a build tree looks for its resources, becomes an empty folder beside it.
class TempDataFolder final
{
public:
    TempDataFolder();
    ~TempDataFolder();
    Q_DISABLE_COPY_MOVE(TempDataFolder)

    bool ok() const { return ok_; }
    QString root() const { return dir_.path(); }
    // The working directory, where "assets/", "styles/" and "data/" are looked up.
    QString resources() const;

private:
    QTemporaryDir dir_;
    QString old_cwd_;
    QByteArray old_appdata_;
    bool ok_ = false;
};

// Runs SQL directly on DB_FILE (or another file), outside the application's own code, to build
// fixtures and to check what is on disk.
bool sql_exec(const QString& sql, const QVariantList& binds = {}, const QString& file = QString());
QList<QVariantList> sql_rows(const QString& sql, const QVariantList& binds = {}, const QString& file = QString());
QVariant sql_value(const QString& sql, const QVariantList& binds = {}, const QString& file = QString());

// Inserts a task with the given columns (names to values) and returns its id.
qint64 insert_task(const QVariantMap& columns);

// Holds an SQLite lock from a connection the code under test does not know about, as a second
// running instance would. `begin` is the statement that takes it ("BEGIN EXCLUSIVE", ...).
class ForeignLock final
{
public:
    ForeignLock(const QString& file, const char* begin);
    ~ForeignLock();
    Q_DISABLE_COPY_MOVE(ForeignLock)
    bool ok() const { return ok_; }
    // Runs these statements on the lock's connection, its COMMIT among them: the other instance
    // ending its write. True when they all went through.
    bool finish(const char* statements);

private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
};

// Whole-file reads and writes for fixtures; set_mtime also takes a folder on POSIX.
QByteArray read_all(const QString& path);
bool write_all(const QString& path, const QByteArray& bytes);
bool set_mtime(const QString& path, const QDateTime& time);

// The reference tables of the calendar.
QString jalali_table(const QString& name);

// The fixture of a store test: every test function runs in a fresh data folder, and leaves no
// connection open behind it. A test class derives from it rather than writing the same init() and
// cleanup(); QtTest runs these inherited slots around each test function. prepare() is what a class
// sets up beyond the folder, in the test function's own failure context.
class StoreTestCase : public QObject
{
    Q_OBJECT

public:
    enum class Schema {
        None, // the folder alone: the test makes the file it needs
        Today, // the database made as start-up makes it
    };
    explicit StoreTestCase(Schema schema)
        : schema_(schema)
    {
    }

protected:
    virtual void prepare() { }
    std::unique_ptr<TempDataFolder> data;

private Q_SLOTS:
    void init();
    void cleanup();

private:
    const Schema schema_;
};

} // namespace test_support
