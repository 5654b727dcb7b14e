#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>

class QWidget;
struct sqlite3;

namespace test_support {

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

private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
};

// Whole-file reads and writes for fixtures; set_mtime also takes a folder on POSIX.
QByteArray read_all(const QString& path);
bool write_all(const QString& path, const QByteArray& bytes);
bool set_mtime(const QString& path, const QDateTime& time);

// A ModalAnswerer `other` callback that drives the widget file dialog getOpenFileName() shows
// offscreen: each answer is a path to choose, an empty text or no answer left cancels.
std::function<void(QWidget*)> file_dialog_answers(QStringList* answers);

// What a modal box said.
struct SeenModal
{
    QString class_name;
    QString title;
    QString text;
};

// Answers every modal dialog that appears while it lives: a message box gets `button`, any other
// dialog goes to `other` (rejected when none is given). Everything seen is recorded, in order.
class ModalAnswerer final : public QObject
{
    Q_OBJECT

public:
    explicit ModalAnswerer(QMessageBox::StandardButton button = QMessageBox::Ok,
                           std::function<void(QWidget*)> other = {});
    ~ModalAnswerer() override;

    void set_button(QMessageBox::StandardButton button) { button_ = button; }
    // Answers the next message boxes with these buttons in turn, then with `button`.
    void queue(const QList<QMessageBox::StandardButton>& buttons) { queued_ = buttons; }
    QList<SeenModal> seen;

private:
    void poll();

    QMessageBox::StandardButton button_;
    QList<QMessageBox::StandardButton> queued_;
    std::function<void(QWidget*)> other_;
    QTimer timer_;
};

// Top-level widgets still visible: cleanup() checks there are none left behind.
QList<QWidget*> visible_top_levels();

// Loads Qt's Persian translation as the program does, once per test process.
void start_up_like_the_program();

// The reference tables of the calendar.
QString jalali_table(const QString& name);

} // namespace test_support
