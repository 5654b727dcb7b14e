// What Windows does differently where the data lives, run on both systems (under Wine from Linux): a
// file that another process holds open cannot be replaced there unless it shares deletion, and paths
// are UTF-16 and may pass 260 characters. On Linux the same calls must keep doing what rename does.

#include "app/backups/backup.h"
#include "app/backups/restore.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "platform/files/file_ops.h"
#include "tests/support/store_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#if defined(Q_OS_WIN)
#include <stdlib.h>
#include <windows.h>
#endif

using namespace test_support;

namespace
{

// A Persian folder with spaces, then `depth` folders of 36 characters: seven pass MAX_PATH (260) in any
// temporary folder. Latin letters keep the path's UTF-8 under the 512 bytes SQLite takes on Linux.
QString deep_folder(const QString& base, int depth)
{
    QString path = base + QStringLiteral("/پوشهٔ کارهای پیگیری");
    for (int i = 0; i < depth; ++i)
        path += QStringLiteral("/a-folder-with-a-rather-long-name-%1").arg(i, 2, 10, QLatin1Char('0'));
    return path;
}

// Wine's own library exports its version; Windows' does not.
bool running_under_wine()
{
#if defined(Q_OS_WIN)
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

void set_appdata(const QString& path)
{
#if defined(Q_OS_WIN)
    // qputenv goes through the ANSI code page, which has no Persian letters.
    _wputenv_s(L"APPDATA", reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
#else
    qputenv("APPDATA", QFile::encodeName(path));
#endif
}

// Another program holding a file open: see file_holder_helper.cpp. Lets go when destroyed.
class Holder final
{
public:
    Holder(const QString& how, const QString& path)
    {
        process_.start(QStringLiteral(FILE_HOLDER_HELPER), { how, path });
        held_ = process_.waitForReadyRead(60000) && process_.readLine().trimmed() == "held";
    }
    ~Holder() { release(); }
    Q_DISABLE_COPY_MOVE(Holder)

    bool held() const { return held_; }
    bool release()
    {
        if (process_.state() == QProcess::NotRunning)
            return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
        process_.closeWriteChannel();
        return process_.waitForFinished(60000) && process_.exitCode() == 0;
    }

private:
    QProcess process_;
    bool held_ = false;
};

} // namespace

class TestWindowsFiles final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void replace_a_file_held_open_data();
    void replace_a_file_held_open();
    void files_in_long_and_persian_paths_data();
    void files_in_long_and_persian_paths();
    void backup_and_restore_while_the_database_is_held_data();
    void backup_and_restore_while_the_database_is_held();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray old_appdata_;
};

void TestWindowsFiles::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    old_appdata_ = qgetenv("APPDATA");
}

void TestWindowsFiles::cleanup()
{
    if (old_appdata_.isNull())
        qunsetenv("APPDATA");
    else
        qputenv("APPDATA", old_appdata_);
    dir_.reset();
}

void TestWindowsFiles::replace_a_file_held_open_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("replaced_while_held");

    // An antivirus scanning the file shares everything: the replace goes through at once.
    QTest::newRow("held sharing deletion, as a scanner does") << QStringLiteral("share-all") << true;
#if defined(Q_OS_WIN)
    // SQLite and most programs do not share deletion: Windows refuses until they let go, and the
    // replace gives up after its short wait, leaving both files as they were.
    QTest::newRow("held without sharing deletion, as SQLite does") << QStringLiteral("share-read-write") << false;
#else
    QTest::newRow("held without sharing deletion, as SQLite does") << QStringLiteral("share-read-write") << true;
#endif
}

void TestWindowsFiles::replace_a_file_held_open()
{
    QFETCH(QString, how);
    QFETCH(bool, replaced_while_held);

    const QString target = dir_->filePath(QStringLiteral("پایگاه.db"));
    const QString source = dir_->filePath(QStringLiteral("پایگاه.db.new"));
    QVERIFY(write_all(target, "old"));
    QVERIFY(write_all(source, "new"));

    Holder holder(how, target);
    QVERIFY(holder.held());
    QString error;
    if (replaced_while_held && running_under_wine())
        QEXPECT_FAIL(
            "", "Wine 8 has no rename with POSIX semantics: it waits for the file as older Windows does", Abort);
    QCOMPARE(file_ops::rename_replacing(source, target, &error), replaced_while_held);
    if (!replaced_while_held) {
        QVERIFY(!error.isEmpty());
        QCOMPARE(read_all(target), QByteArray("old"));
        QCOMPARE(read_all(source), QByteArray("new"));
        QVERIFY(holder.release());
        QVERIFY2(file_ops::rename_replacing(source, target, &error), qPrintable(error));
    }
    QCOMPARE(read_all(target), QByteArray("new"));
    QVERIFY(!QFileInfo::exists(source));
}

void TestWindowsFiles::files_in_long_and_persian_paths_data()
{
    QTest::addColumn<int>("depth");

    QTest::newRow("Persian letters and spaces") << 0;
    QTest::newRow("past 260 characters") << 7;
}

void TestWindowsFiles::files_in_long_and_persian_paths()
{
    QFETCH(int, depth);

    const QString folder = deep_folder(dir_->path(), depth);
    QString error;
    QVERIFY2(file_ops::make_path(folder, &error), qPrintable(error));
    const QString target = folder + QStringLiteral("/فهرست کارها.csv");
    if (depth > 0)
        QVERIFY(target.size() > 260);

    QVERIFY(write_all(target, "first"));
    QVERIFY2(file_ops::write_file_atomically(target, "second", target, &error), qPrintable(error));
    QCOMPARE(read_all(target), QByteArray("second"));

    const QDateTime then(QDate(2024, 3, 1), QTime(8, 0, 0), Qt::UTC);
    QVERIFY(set_mtime(target, then));
    const QString copy = folder + QStringLiteral("/رونوشت.csv");
    QVERIFY2(file_ops::copy_keeping_mtime(target, copy, &error), qPrintable(error));
    QCOMPARE(read_all(copy), QByteArray("second"));
    QCOMPARE(file_ops::modification_time(copy).toUTC(), then);

    const QString renamed = folder + QStringLiteral("/نام تازه.csv");
    QVERIFY2(file_ops::rename_replacing(copy, renamed, &error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(copy));
    QCOMPARE(read_all(renamed), QByteArray("second"));
}

void TestWindowsFiles::backup_and_restore_while_the_database_is_held_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("depth");

    QTest::newRow("a second instance's connection") << QStringLiteral("sqlite") << 0;
    QTest::newRow("a scanner") << QStringLiteral("share-all") << 0;
    QTest::newRow("a program that does not share deletion") << QStringLiteral("share-read-write") << 0;
    QTest::newRow("a second instance, past 260 characters") << QStringLiteral("sqlite") << 7;
}

void TestWindowsFiles::backup_and_restore_while_the_database_is_held()
{
    QFETCH(QString, how);
    QFETCH(int, depth);

    const QString appdata = deep_folder(dir_->path(), depth);
    QVERIFY(QDir().mkpath(appdata));
    set_appdata(appdata);
    VERIFY_STORE_OK(init_data_locations());
    if (depth > 0)
        QVERIFY(DB_FILE.size() > 260);
    VERIFY_STORE_OK(create_database());
    insert_task({ { QStringLiteral("title"), QStringLiteral("نامهٔ پیش از پشتیبان") } });

    Holder holder(how, DB_FILE);
    QVERIFY(holder.held());

    VERIFY_STORE_OK(create_backup());
    const std::vector<BackupCopy> copies = list_backups();
    QCOMPARE(int(copies.size()), 1);
    insert_task({ { QStringLiteral("title"), QStringLiteral("نامهٔ پس از پشتیبان") } });
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks")).toInt(), 2);

    const RestoreResult restored = restore_backup(copies.front().path);
    QVERIFY2(restored.ok(), qPrintable(restored.outcome.error()));
    QCOMPARE(sql_rows(QStringLiteral("SELECT title FROM tasks")),
        QList<QVariantList>({ { QStringLiteral("نامهٔ پیش از پشتیبان") } }));
    QVERIFY(holder.release());
}

QTEST_GUILESS_MAIN(TestWindowsFiles)
#include "tst_windows_files.moc"
