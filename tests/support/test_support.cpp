#include "tests/support/test_support.h"

#include "app/paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QWidget>

#include "platform/desktop.h"
#include "platform/fonts.h"

#include <QFile>
#include <QFileDialog>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <sqlite3.h>

namespace test_support {

TempDataFolder::TempDataFolder()
    : old_cwd_(QDir::currentPath())
    , old_appdata_(qgetenv("APPDATA"))
{
    if (!dir_.isValid())
        return;
    QDir(dir_.path()).mkpath(QStringLiteral("appdata"));
    QDir(dir_.path()).mkpath(QStringLiteral("resources"));
    qputenv("APPDATA", QDir(dir_.path()).filePath(QStringLiteral("appdata")).toUtf8());
    QDir::setCurrent(resources());
    ok_ = init_data_locations();
}

TempDataFolder::~TempDataFolder()
{
    QDir::setCurrent(old_cwd_);
    if (old_appdata_.isNull())
        qunsetenv("APPDATA");
    else
        qputenv("APPDATA", old_appdata_);
}

QString TempDataFolder::resources() const { return QDir(dir_.path()).filePath(QStringLiteral("resources")); }

namespace {

template <typename Fn>
bool with_connection(const QString& file, Fn&& fn)
{
    static int counter = 0;
    const QString name = QStringLiteral("test-%1").arg(++counter);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file.isEmpty() ? DB_FILE : file);
        if (db.open()) {
            QSqlQuery q(db);
            ok = fn(q);
            q.finish();
        } else {
            qWarning("test_support: cannot open %s: %s", qPrintable(db.databaseName()), qPrintable(db.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool run(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    if (!q.prepare(sql)) {
        qWarning("test_support: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    for (const QVariant& value : binds)
        q.addBindValue(value);
    if (!q.exec()) {
        qWarning("test_support: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

} // namespace

bool sql_exec(const QString& sql, const QVariantList& binds, const QString& file)
{
    return with_connection(file, [&](QSqlQuery& q) { return run(q, sql, binds); });
}

QList<QVariantList> sql_rows(const QString& sql, const QVariantList& binds, const QString& file)
{
    QList<QVariantList> rows;
    with_connection(file, [&](QSqlQuery& q) {
        if (!run(q, sql, binds))
            return false;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            rows << row;
        }
        return true;
    });
    return rows;
}

QVariant sql_value(const QString& sql, const QVariantList& binds, const QString& file)
{
    const QList<QVariantList> rows = sql_rows(sql, binds, file);
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

qint64 insert_task(const QVariantMap& columns)
{
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        names << it.key();
        marks << QStringLiteral("?");
        values << it.value();
    }
    qint64 id = -1;
    with_connection(QString(), [&](QSqlQuery& q) {
        if (!run(q, QStringLiteral("INSERT INTO tasks (%1) VALUES (%2)").arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))), values))
            return false;
        id = q.lastInsertId().toLongLong();
        return true;
    });
    return id;
}

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_all(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool set_mtime(const QString& path, const QDateTime& time)
{
#if defined(Q_OS_UNIX)
    if (QFileInfo(path).isDir()) {
        // QFile cannot open a folder.
        const qint64 ms = time.toMSecsSinceEpoch();
        const timespec times[2]
            = { { time_t(ms / 1000), long(ms % 1000) * 1000000 }, { time_t(ms / 1000), long(ms % 1000) * 1000000 } };
        return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    }
#endif
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

std::function<void(QWidget*)> file_dialog_answers(QStringList* answers)
{
    return [answers](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            if (auto* other = qobject_cast<QDialog*>(modal))
                other->reject();
            return;
        }
        const QString path = answers->isEmpty() ? QString() : answers->takeFirst();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // accept() is protected in QFileDialog; through QDialog it still runs the file dialog's own.
        static_cast<QDialog*>(dialog)->accept();
    };
}

ForeignLock::ForeignLock(const QString& file, const char* begin)
{
    if (sqlite3_open(QFile::encodeName(file).constData(), &db_) == SQLITE_OK)
        ok_ = sqlite3_exec(db_, begin, nullptr, nullptr, nullptr) == SQLITE_OK;
}

ForeignLock::~ForeignLock()
{
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

ModalAnswerer::ModalAnswerer(QMessageBox::StandardButton button, std::function<void(QWidget*)> other)
    : button_(button)
    , other_(std::move(other))
{
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start(5);
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen << SeenModal{QStringLiteral("QMessageBox"), box->windowTitle(), box->text()};
        const QMessageBox::StandardButton wanted = queued_.isEmpty() ? button_ : queued_.takeFirst();
        QAbstractButton* target = box->button(wanted);
        if (target)
            target->click();
        else
            box->reject();
        return;
    }
    seen << SeenModal{QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(), QString()};
    if (other_)
        other_(modal);
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
}

QList<QWidget*> visible_top_levels()
{
    QList<QWidget*> result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            result << widget;
    }
    return result;
}

void start_up_like_the_program()
{
    static bool done = false;
    if (done || !QCoreApplication::instance())
        return;
    // The program's own fonts, as start-up loads them, once per process.
    static const bool fonts_loaded = load_application_fonts();
    Q_UNUSED(fonts_loaded);
    done = desktop::load_persian_translation(*QCoreApplication::instance());
}

QString jalali_table(const QString& name)
{
    return QDir(QStringLiteral(VANTOREL_JALALI_TABLES)).filePath(name);
}

} // namespace test_support
