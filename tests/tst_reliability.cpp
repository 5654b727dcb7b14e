// Faults the store and the backup must survive without losing a committed row: a writer killed at
// random moments, another process holding the write lock, backups taken while another process writes,
// every write of every operation failed in turn, a really full disk, and unusable backup folders.
// The program re-executes itself with a --reliability-* argument to act as the other process.

#include "app/backups/backup.h"
#include "app/store/deleted_tasks.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "app/store/search.h"
#include "forms/fields/jalali_calendar.h"
#include "forms/task/edit_task.h"
#include "forms/task/followup_form.h"
#include "forms/task/task_form.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/db_state.h"
#include "tests/support/fault_vfs.h"
#include "tests/support/test_support.h"
#include "views/lists/task_page_view.h"
#include "views/windows/agenda_window.h"
#include "views/windows/all_tasks.h"
#include "views/windows/task_detail.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace test_support;

namespace
{

// A file that can't be opened and an empty file both give an empty array. `wait_for_steps()`
// relies on this while the writer has not created its log yet, and callers that need real content
// check for emptiness themselves.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file. The size comparison catches a short write, and `flush()` hands Qt's
// buffer to the system, so a fixture that did not fit is reported here rather than mistaken for a
// damaged database later.
bool write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

// ---------------------------------------------------------------------------------------------
// The store operations as numbered, replayable steps. Every value is derived from the step's number,
// so the expected contents can be rebuilt from the log of numbers alone.

enum class OpKind { Save, FollowUp, Update, Done, Delete, Order };

// `k` seeds the generated values, `id` names the task acted on, and `ids` is used by `Order`
// alone. `Save` ignores `id`: the new task's id comes from the database, and in the model from
// `task_seq`.
struct Op {
    OpKind kind = OpKind::Save;
    int k = 0;
    qint64 id = 0;
    std::vector<qint64> ids;
};

// The order must match `OpKind`. `op_line()` indexes this array with the enum value, and
// `parse_log()` turns the position of a name back into the enum, so a mismatch would replay a
// different operation than the one that ran.
const char* const OP_NAMES[] = { "save", "followup", "update", "done", "delete", "order" };

// The day stays within 1 to 29, so it exists in every Jalali month. For k=1 and shift=0 the parts
// are 3+1, 1+7 and 1+13, which gives 1404/08/14. Different shifts give the several dates of one
// step different values.
QString date_for(int k, int shift)
{
    return QStringLiteral("14%1/%2/%3")
        .arg(3 + (k + shift) % 2, 2, 10, QLatin1Char('0'))
        .arg(1 + (k * 7 + shift) % 12, 2, 10, QLatin1Char('0'))
        .arg(1 + (k * 13 + shift) % 29, 2, 10, QLatin1Char('0'));
}

// Long enough, for some steps, to spread one row over several pages.
QString text_for(const QString& lead, int k)
{
    // The target is 40 to 4539 UTF-16 units: k=1 gives 40 + 7919 % 4500 = 3459. Neighbouring steps
    // therefore differ widely in size, and updating a row can grow or shrink it by pages.
    const int length = 40 + (k * 7919) % 4500;
    // The line break, the zero-width non-joiner and the character outside the 16-bit range make
    // every comparison also check that text survives the trip through the database unchanged.
    QString text = lead + QStringLiteral(" %1\n\u200c\U0001F4DD\uFE0F ").arg(k);
    const QString filler = QStringLiteral("متن بلند line ");
    // Whole fillers are appended, so the text may end a little past `length`. That does no harm,
    // because the model calls the same function and gets the same text.
    while (text.size() < length)
        text += filler;
    return text;
}

const QStringList TYPES = { QStringLiteral("نامه"), QStringLiteral("تماس"), QStringLiteral("جلسه"),
    QStringLiteral("یادداشت"), QStringLiteral("سایر") };

// The editable columns a step saves: a new task's, or an edit's.
TaskRecord fields_for(int k, bool edited)
{
    // The remainders leave out different columns in different steps: no sender for multiples of 4,
    // no deadline for multiples of 5, no file path for multiples of 3. Step 60 leaves out all
    // three, step 7 none.
    TaskRecord f;
    const QString mark = edited ? QStringLiteral("ویرایش") : QStringLiteral("کار");
    f.title = QStringLiteral("%1 %2 \u200c").arg(mark).arg(k);
    f.task_type = TYPES[k % TYPES.size()];
    f.sender = (k % 4 == 0) ? QString() : QStringLiteral("فرستنده %1").arg(k);
    f.create_date = date_for(k, 0);
    f.deadline = (k % 5 == 0) ? QString() : date_for(k, 3);
    f.next_follow_date = date_for(k, 1);
    f.description = text_for(mark, k);
    // An unset path is a case of its own: `apply_op()` expects a null column for it, whereas a
    // null sender or deadline is expected back as empty text.
    if (k % 3 != 0)
        f.file_path = QStringLiteral("/home/کاربر/پیوست %1.pdf").arg(k);
    return f;
}

QString person_for(int k)
{
    return QStringLiteral("شخص %1").arg(k);
}
QString result_for(int k)
{
    return text_for(QStringLiteral("نتیجه"), k * 3);
}

// Runs the step against the real store. `apply_op()` is its counterpart on the model, so the
// values derived here from `op.k`, shifts included, must stay the same in both or every comparison
// fails.
Result<void> run_op(const Op& op)
{
    switch (op.kind) {
    case OpKind::Save:
        return save_task(fields_for(op.k, false));
    case OpKind::FollowUp:
        // The shifts 2 and 5 are the follow-up's own date and the next date. The second one also
        // becomes the task's next follow-up date in `apply_op()`.
        return add_followup(op.id, { date_for(op.k, 2), person_for(op.k), result_for(op.k), date_for(op.k, 5) });
    case OpKind::Update:
        return update_task(op.id, fields_for(op.k, true));
    case OpKind::Done:
        return mark_task_done(op.id, date_for(op.k, 4));
    case OpKind::Delete:
        return delete_task(op.id);
    case OpKind::Order:
        return save_order(op.ids);
    }
    return StoreFailure::failed(QStringLiteral("unknown step"));
}

// A null `QString` and an empty one are told apart here because the model must hold what the
// database gives back: empty text, not a null value, for a text field left unset.
QVariant text_or_empty(const QString& text)
{
    return QVariant(text.isNull() ? QString(QLatin1String("")) : text);
}

// What a successful step does to the contents.
void apply_op(const Op& op, DbState* s)
{
    // Looked up before the switch for the cases that change an existing task. A step for a task
    // that is not there changes nothing in the model.
    const auto task = s->tasks.find(op.id);
    switch (op.kind) {
    case OpKind::Save: {
        const TaskRecord f = fields_for(op.k, false);
        // `Delete` leaves `task_seq` alone, so the model expects ids never to be handed out twice.
        // With six tasks saved, the next one is 7 even if task 4 was deleted in between.
        const qint64 id = ++s->task_seq;
        // Positions matter from here on: 1 to 8 are the editable columns, 9 the status, 10 the
        // priority and 11 the done date. The other cases address the row by these numbers.
        s->tasks[id] = Row { id, text_or_empty(f.title), text_or_empty(f.task_type), text_or_empty(f.sender),
            text_or_empty(f.create_date), text_or_empty(f.deadline), text_or_empty(f.next_follow_date),
            text_or_empty(f.description), f.file_path ? QVariant(*f.file_path) : QVariant(), STATUS_OPEN, qint64(0),
            QVariant() };
        return;
    }
    case OpKind::FollowUp: {
        if (task == s->tasks.end())
            return;
        // The counter moves only after the task was found, so a follow-up for a missing task uses
        // up no id.
        const qint64 id = ++s->followup_seq;
        s->followups[id]
            = Row { id, op.id, date_for(op.k, 2), person_for(op.k), result_for(op.k), date_for(op.k, 5), STATUS_OPEN };
        // A follow-up changes two tables: besides its own row, the task takes over the new next
        // date and goes to the awaiting status. If the store committed one without the other, the
        // comparison would show it.
        task->second[6] = date_for(op.k, 5);
        task->second[9] = STATUS_AWAITING;
        return;
    }
    case OpKind::Update: {
        if (task == s->tasks.end())
            return;
        const TaskRecord f = fields_for(op.k, true);
        const QVariantList values { text_or_empty(f.title), text_or_empty(f.task_type), text_or_empty(f.sender),
            text_or_empty(f.create_date), text_or_empty(f.deadline), text_or_empty(f.next_follow_date),
            text_or_empty(f.description), f.file_path ? QVariant(*f.file_path) : QVariant() };
        // Eight values go to positions 1 to 8. The id, status, priority and done date stay as they
        // were, so an edit that reset one of them would show up as a difference.
        for (int i = 0; i < values.size(); ++i)
            task->second[1 + i] = values[i];
        return;
    }
    case OpKind::Done:
        if (task == s->tasks.end())
            return;
        task->second[9] = STATUS_DONE;
        task->second[11] = date_for(op.k, 4);
        // Marking a task done clears its next follow-up date to empty text, not to null, and
        // leaves its follow-up rows alone.
        task->second[6] = QString(QLatin1String(""));
        return;
    case OpKind::Delete:
        // The task's follow-ups go with it; position 1 of a follow-up row is the task id.
        // `erase()` returns the next iterator, which keeps the loop valid while entries disappear
        // under it.
        for (auto it = s->followups.begin(); it != s->followups.end();)
            it = it->second.value(1).toLongLong() == op.id ? s->followups.erase(it) : std::next(it);
        s->tasks.erase(op.id);
        return;
    case OpKind::Order: {
        // The first id gets the highest priority and each later one a step less. The number is
        // used up even when the task is gone: for 6, 5, 4, 3, 2, 1 with task 1 deleted, task 6
        // gets 1000, task 2 gets 996, and 995 goes to nobody. Tasks not listed keep their old
        // priority.
        qint64 priority = 1000;
        for (qint64 id : op.ids) {
            const auto it = s->tasks.find(id);
            if (it != s->tasks.end())
                it->second[10] = priority;
            --priority;
        }
        return;
    }
    }
}

// Four fields separated by spaces, for example "B 7 order 6,5,3" or "B 8 done 4". `parse_log()`
// insists on exactly four, so no field may contain a space.
QByteArray op_line(const Op& op)
{
    QByteArray line = "B " + QByteArray::number(op.k) + ' ' + OP_NAMES[int(op.kind)] + ' ';
    if (op.kind == OpKind::Order) {
        QByteArrayList ids;
        for (qint64 id : op.ids)
            ids << QByteArray::number(id);
        // The dash stands for an empty list. An empty field would be split into one empty entry
        // and read back as task 0.
        line += ids.isEmpty() ? QByteArray("-") : ids.join(',');
    } else {
        line += QByteArray::number(op.id);
    }
    return line + '\n';
}

// One writer's log: the steps it began, in order, and how each ended.
struct LoggedOp {
    // A step still at `Begun` when the log ends was in flight when the writer was killed: it may
    // or may not have been committed.
    Op op;
    enum { Begun, Done, Failed } end = Begun;
    QByteArray error;
};

// Rebuilds the steps from the log and checks its shape on the way: every "D" or "F" line must
// close the step begun last, with the same number. The first line that doesn't fit ends the parse
// with false and a text in `error`.
bool parse_log(const QByteArray& text, std::vector<LoggedOp>* ops, QString* error)
{
    ops->clear();
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArrayList parts = line.split(' ');
        if (parts.value(0) == "B" && parts.size() == 4) {
            LoggedOp logged;
            logged.op.k = parts[1].toInt();
            // The position found in the name table is the enum value, the reverse of the lookup in
            // `op_line()`.
            const auto name = std::find_if(
                std::begin(OP_NAMES), std::end(OP_NAMES), [&parts](const char* n) { return parts[2] == n; });
            if (name == std::end(OP_NAMES)) {
                *error = QString::fromUtf8(line);
                return false;
            }
            logged.op.kind = OpKind(name - std::begin(OP_NAMES));
            if (logged.op.kind == OpKind::Order) {
                if (parts[3] != "-") {
                    for (const QByteArray& id : parts[3].split(','))
                        logged.op.ids.push_back(id.toLongLong());
                }
            } else {
                logged.op.id = parts[3].toLongLong();
            }
            // One writer runs one step at a time, so a new step while the last is open means the
            // log is wrong. This also guarantees the callers that at most one step, the last, is
            // left at `Begun`.
            if (!ops->empty() && ops->back().end == LoggedOp::Begun) {
                *error = QStringLiteral("step %1 began before step %2 ended").arg(logged.op.k).arg(ops->back().op.k);
                return false;
            }
            ops->push_back(logged);
        } else if ((parts.value(0) == "D" || parts.value(0) == "F") && !ops->empty()
            && ops->back().op.k == parts.value(1).toInt() && ops->back().end == LoggedOp::Begun) {
            ops->back().end = parts[0] == "D" ? LoggedOp::Done : LoggedOp::Failed;
            // Skips the letter, the number and two spaces: for "F 12 disk full" that is 1 + 2 + 2
            // = 5 characters, leaving "disk full". A "D" line ends before that point and leaves an
            // empty text.
            ops->back().error = line.mid(parts[0].size() + parts[1].size() + 2);
        } else if (!line.startsWith("ready")) {
            *error = QStringLiteral("unreadable log line: ") + QString::fromUtf8(line);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The other processes.

const char* const WRITER_ARG = "--reliability-writer";
// These strings are the contract between the tests that start the helper and `main()`, which picks
// the helper by its first argument.
const char* const LOCK_ARG = "--reliability-lock";
const char* const CRASH_ARG = "--reliability-crash";

// Writes steps until it is killed: before each step it logs what it is about to do, after it how it
// ended, straight to the file with write(2), so a kill loses no line already written.
int run_writer(const QStringList& args)
{
#if defined(Q_OS_UNIX)
    // After the program name and the flag come the data folder, the log file, the number of the
    // first step and the random seed. Each early failure has its own exit code.
    if (args.size() < 6)
        return 2;
    // Set before `init_data_locations()` runs, so that this process works on the same data folder
    // as the test that started it.
    qputenv("APPDATA", QFile::encodeName(args[2]));
    if (!init_data_locations())
        return 3;
    // Opened for appending, so a test that starts several writers on one path has to remove the
    // old log before each start.
    const int log = ::open(QFile::encodeName(args[3]).constData(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (log < 0)
        return 4;
    // A partly written line counts as a failure, and the writer then stops rather than go on with
    // a log that can't be replayed.
    auto emit_line
        = [log](const QByteArray& line) { return ::write(log, line.constData(), size_t(line.size())) == line.size(); };
    int k = args[4].toInt();
    QRandomGenerator rng(args[5].toUInt());
    // The parent waits for this line before it starts its clock. Standard output is a pipe here
    // and so block-buffered: without the flush the line would sit in the buffer and the parent
    // would time out.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // There is no normal way out: the loop ends when the process is killed or the log can't be
    // written.
    for (;; ++k) {
        // Read afresh before each step, so the ids picked below belong to tasks that exist. If the
        // search fails the list is empty, and the step becomes a save.
        Result<std::vector<TaskRow>> found = search_tasks(QString(), FILTER_ALL);
        const std::vector<TaskRow> rows = found.ok() ? std::move(*found) : std::vector<TaskRow>();
        const int n = int(rows.size());
        const int roll = int(rng.bounded(100));
        Op op;
        op.k = k;
        if (n > 0)
            op.id = rows[rng.bounded(n)].id;
        // The odds keep the table at a moderate size. Below 8 tasks, 40 of 100 rolls save; from 8
        // to 25 it is 18 saves, 27 follow-ups, 15 updates, 12 dones, 13 deletes and 15 orders.
        // Above 25, rolls 18 to 49 delete as well, which makes 45 deletes.
        if (n == 0 || (n < 8 && roll < 40) || roll < 18)
            op.kind = OpKind::Save;
        else if (n > 25 && roll < 50)
            op.kind = OpKind::Delete;
        else if (roll < 45)
            op.kind = OpKind::FollowUp;
        else if (roll < 60)
            op.kind = OpKind::Update;
        else if (roll < 72)
            op.kind = OpKind::Done;
        else if (roll < 85)
            op.kind = OpKind::Delete;
        else {
            op.kind = OpKind::Order;
            // Each task has a two in three chance of being listed, and the list is then shuffled.
            // Partial lists check that the tasks left out keep their priority; an empty list is
            // possible too.
            for (const TaskRow& row : rows) {
                if (rng.bounded(3) != 0)
                    op.ids.push_back(row.id);
            }
            std::shuffle(op.ids.begin(), op.ids.end(), rng);
        }
        if (!emit_line(op_line(op)))
            return 5;
        // A kill after the commit but before the next log line leaves the step looking unfinished
        // although it is in the database. That is why the tests accept either outcome for the last
        // step.
        const Result<void> result = run_op(op);
        // Line breaks in the message become spaces, since a step's end must stay on one log line
        // to be parsed.
        const QByteArray end = result.ok() ? QByteArray("D ") + QByteArray::number(k) + '\n'
                                           : QByteArray("F ") + QByteArray::number(k) + ' '
                + (result.missing() ? QByteArray("missing") : result.error().toUtf8().replace('\n', ' ')) + '\n';
        if (!emit_line(end))
            return 5;
    }
#else
    Q_UNUSED(args);
    return 2;
#endif
}

// Holds the write lock of a database until its standard input closes, then rolls back.
int run_lock_holder(const QStringList& args)
{
    // Expects the database path and then the mode. Any mode other than "exclusive" means an
    // immediate transaction.
    if (args.size() < 4)
        return 2;
    sqlite3* db = nullptr;
    // Opened without the create flag, so a wrong path makes the helper fail instead of locking a
    // new, empty database nobody else uses.
    if (sqlite3_open_v2(QFile::encodeName(args[2]).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 3;
    const bool exclusive = args[3] == QLatin1String("exclusive");
    // A change that is never committed: nobody may ever see it.
    const char* sql = exclusive ? "BEGIN EXCLUSIVE; INSERT INTO tasks (title) VALUES ('held back')"
                                : "BEGIN IMMEDIATE; INSERT INTO tasks (title) VALUES ('held back')";
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "lock holder: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 4;
    }
    // Printed once the lock is really held. The parent waits for it, so nothing it does afterwards
    // can slip in before the lock.
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    // Blocks until the parent closes the pipe. If the parent dies the pipe closes as well, so the
    // lock does not outlive the test.
    while (std::getchar() != EOF) { }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

// Dies in the middle of a transaction whose pages already went to the database file, leaving a hot
// journal behind: the state a crash or a power cut leaves.
int run_crash(const QStringList& args)
{
#if defined(Q_OS_UNIX)
    if (args.size() < 3)
        return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(args[2]).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 3;
    // A cache of ten pages is too small for the enlarged rows, so SQLite has to write changed
    // pages to the database file before any commit, after saving the originals in the journal.
    // With a larger cache the file could stay untouched and there would be nothing to undo.
    if (sqlite3_exec(db,
            "PRAGMA cache_size = 10; BEGIN; "
            "UPDATE tasks SET description = description || description || description, priority = 7; "
            "DELETE FROM followups WHERE id % 2 = 0",
            nullptr, nullptr, nullptr)
        != SQLITE_OK) {
        std::fprintf(stderr, "crash: %s\n", sqlite3_errmsg(db));
        return 4;
    }
    // Ends the process at once: no rollback, no `sqlite3_close()`, so the journal stays beside the
    // half-changed file. The caller checks for a crash exit, so reaching the return below counts
    // as a failure.
    std::raise(SIGKILL);
#else
    Q_UNUSED(args);
#endif
    return 5;
}

// ---------------------------------------------------------------------------------------------
// Mounts, for the cases that need a real full disk or a folder nobody may write.

#if defined(Q_OS_LINUX)
class Mount final
{
public:
    // Holds at most one mount and undoes it in the destructor, also when a failed check leaves the
    // test early. Declare it after the temporary folder it mounts into, so that it is destroyed
    // first and the folder is free again by the time it is removed.
    Mount() = default;
    ~Mount() { release(); }
    Q_DISABLE_COPY_MOVE(Mount)

    bool tmpfs(const QString& dir, const QByteArray& size, QString* error)
    {
        return attach(
            dir, ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, ("size=" + size).constData()), error);
    }

    // Binds the folder onto itself and makes that view read-only: root cannot write it either.
    bool read_only(const QString& dir, QString* error)
    {
        const QByteArray path = QFile::encodeName(dir);
        if (!attach(dir, ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr), error))
            return false;
        // Linux does not apply the read-only flag while making a bind mount, so a second call has
        // to remount it. If that one fails, `attach()` has already noted the folder and the
        // destructor still takes the bind mount away.
        if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            *error = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        return true;
    }

    // Tries a normal unmount first. If the folder is still in use, the lazy variant detaches it
    // now and lets the kernel finish later. Without a mount, or on a second call, this does
    // nothing.
    void release()
    {
        if (!dir_.isEmpty() && ::umount2(QFile::encodeName(dir_).constData(), 0) != 0)
            ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
        dir_.clear();
    }

private:
    bool attach(const QString& dir, int rc, QString* error)
    {
        // `errno` is read right after the failed mount, before another call can change it. The
        // folder is remembered on success alone, so `release()` never unmounts something this
        // object did not mount.
        if (rc != 0) {
            *error = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        dir_ = dir;
        return true;
    }

    // Empty as long as nothing is mounted.
    QString dir_;
};
#endif

// Hidden and system entries are included, so a temporary file or journal left behind by a failed
// backup is seen too. A missing folder, or a plain file in its place, gives an empty list.
QStringList entries_of(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Each file of a folder with its bytes and modification time.
std::map<QString, std::pair<QByteArray, QDateTime>> snapshot_folder(const QString& dir)
{
    // Comparing two snapshots shows files added, removed, rewritten or merely touched. A subfolder
    // is represented by a marker and its own time, not by its contents.
    std::map<QString, std::pair<QByteArray, QDateTime>> files;
    for (const QString& name : entries_of(dir)) {
        const QString path = QDir(dir).filePath(name);
        files[name]
            = { QFileInfo(path).isDir() ? QByteArray("<dir>") : read_bytes(path), QFileInfo(path).lastModified() };
    }
    return files;
}

QString self_path()
{
    return QCoreApplication::applicationFilePath();
}

// Waits until the writer's log shows at least `steps` completed steps; false when it made no
// progress at all for a whole minute (a writer that died or hangs, not a slow machine).
bool wait_for_steps(const QString& log_path, int steps, int* done)
{
    // Measures the time since the last progress, not the total wait. `last` starts at -1, so the
    // first pass always restarts the clock.
    QElapsedTimer idle;
    idle.start();
    int last = -1;
    for (;;) {
        // The whole log is read again on each pass. Only "D" lines count, so a writer whose steps
        // all fail is treated as making no progress. `done` is set on failure too.
        const QByteArray log = read_bytes(log_path);
        *done = int(log.count("\nD ")) + (log.startsWith("D ") ? 1 : 0);
        if (*done >= steps)
            return true;
        if (*done != last) {
            last = *done;
            idle.restart();
        } else if (idle.elapsed() > 60000) {
            return false;
        }
        QThread::msleep(2);
    }
}

} // namespace

// Qt Test calls the private slots by name: `initTestCase()` once at the start, `cleanup()` after
// every test function and every data row, and a slot ending in `_data` to supply the rows for its
// namesake.
class TestReliability final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void writer_killed_at_random_moments();
    void write_lock_held_by_another_process_data();
    void write_lock_held_by_another_process();
    void backups_while_another_process_writes();
    void every_write_fails_in_turn_data();
    void every_write_fails_in_turn();
    void really_full_disk();
    void unusable_backup_folder_data();
    void unusable_backup_folder();
    void every_window_reports_a_failed_write_data();
    void every_window_reports_a_failed_write();
    void cleanup();

private:
    // A database with tasks and follow-ups, some rows over several pages, built through the store.
    void build_fixture(int tasks, int followups_each);
};

void TestReliability::initTestCase()
{
    // Every later fault depends on this. The VFS must be the default one, because a connection
    // that names no VFS gets the default; otherwise the armed faults would never be reached.
    QVERIFY(register_fault_vfs());
    QCOMPARE(QByteArray(sqlite3_vfs_find(nullptr)->zName), QByteArray("vantorel-fault"));
}

// On a fresh database the tasks get the ids 1 to `tasks`, which the tests use directly. A failing
// `QVERIFY` in here leaves this helper alone, not the test that called it, so a caller that can't
// go on must check `QTest::currentTestFailed()`.
void TestReliability::build_fixture(int tasks, int followups_each)
{
    QVERIFY(create_database());
    for (int k = 1; k <= tasks; ++k)
        QVERIFY(run_op({ OpKind::Save, k, 0, {} }).ok());
    // The first half of the tasks gets follow-ups, so both sorts of task exist. The step number is
    // 100 + id * 10 + n: the third follow-up of task 2 is step 122. Numbers stay distinct as long
    // as a task gets no more than ten.
    for (int id = 1; id <= tasks / 2; ++id) {
        for (int n = 0; n < followups_each; ++n)
            QVERIFY(run_op({ OpKind::FollowUp, 100 + id * 10 + n, id, {} }).ok());
    }
}

void TestReliability::writer_killed_at_random_moments()
{
#if !defined(Q_OS_UNIX)
    QSKIP("SIGKILL is a POSIX signal");
#else
    TempDataFolder data;
    QVERIFY(data.ok());
    QVERIFY(create_database());
    // Read once from the new database, then carried forward through all the kills by applying the
    // logged steps. An error in one round can therefore not be hidden by reading the state anew in
    // the next.
    DbState model;
    QString error;
    QVERIFY2(read_state(DB_FILE, &model, &error), qPrintable(error));

    const int KILLS = 40;
    const QString log_path = QDir(data.root()).filePath(QStringLiteral("writer.log"));
    // A fixed seed repeats the delays and the writers' seeds from run to run. Where exactly a kill
    // lands still depends on the machine.
    QRandomGenerator rng(20240607);
    int next_k = 1;
    int checked = 0;
    int present = 0;
    int lost = 0;
    int gone = 0;
    int journals_left = 0;
    for (int kill = 0; kill < KILLS; ++kill) {
        // The writer appends, and the previous round's steps are already in the model: left in the
        // log they would be applied twice.
        QFile::remove(log_path);
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(self_path(),
            { QString::fromLatin1(WRITER_ARG), qEnvironmentVariable("APPDATA"), log_path, QString::number(next_k),
                QString::number(rng.generate()) });
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        QVERIFY2(writer.waitForReadyRead(30000), "the writer never became ready");
        // Between 5 and 119 ms, so that kills fall into different steps and different phases of a
        // commit.
        QThread::msleep(rng.bounded(5, 120));
        // A writer that had already stopped by itself would make the kill meaningless.
        QCOMPARE(writer.state(), QProcess::Running);
        writer.kill(); // SIGKILL on POSIX
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        std::vector<LoggedOp> ops;
        QVERIFY2(parse_log(read_bytes(log_path), &ops, &error), qPrintable(error));
        const LoggedOp* in_flight = nullptr;
        for (const LoggedOp& logged : ops) {
            // Nobody else uses the database in this test, so no step has a reason to fail, not
            // even the first one after a kill, which may find a journal to roll back.
            QVERIFY2(logged.end != LoggedOp::Failed,
                qPrintable(QStringLiteral("step %1 failed: %2").arg(logged.op.k).arg(QString::fromUtf8(logged.error))));
            if (logged.end == LoggedOp::Done) {
                apply_op(logged.op, &model);
                ++checked;
            } else {
                // Points into `ops`, which is not changed afterwards. At most one step can get
                // here, because `parse_log()` rejects a second open one.
                in_flight = &logged;
            }
            // The next writer goes on counting after the step in flight, so the data of every step
            // stays distinguishable across writers.
            next_k = logged.op.k + 1;
        }
        // Must be looked at before `integrity()` opens the database: the first connection to read
        // it rolls a hot journal back and clears it away.
        const QFileInfo journal(journal_of(DB_FILE));
        if (journal.exists() && journal.size() > 0)
            ++journals_left;

        const QString check = integrity(DB_FILE);
        QVERIFY2(check == QLatin1String("ok"), qPrintable(QStringLiteral("after kill %1: %2").arg(kill).arg(check)));
        DbState actual;
        QVERIFY2(read_state(DB_FILE, &actual, &error), qPrintable(error));
        // The step in flight may be wholly there or wholly absent. If the database matches the
        // model with the step applied, that becomes the new model and the stricter check below is
        // skipped.
        if (in_flight) {
            ++checked;
            DbState after = model;
            apply_op(in_flight->op, &after);
            if (actual == after) {
                model = after;
                ++present;
                continue;
            }
        }
        // Here the database must equal the model without the step in flight. Anything in between,
        // such as a follow-up row without its task's new status, matches neither state and fails.
        lost += rows_lost(model, actual);
        gone += (in_flight && actual == model) ? 1 : 0;
        QVERIFY2(actual == model,
            qPrintable(QStringLiteral("after kill %1 (step %2 in flight): %3")
                           .arg(kill)
                           .arg(in_flight ? QString::number(in_flight->op.k) : QStringLiteral("none"))
                           .arg(difference(model, actual))));
    }
    // With one step or fewer per kill on average, most kills would have hit an idle or barely
    // started writer.
    QVERIFY2(checked > KILLS, "the writer did too little between kills to tell anything");
    QVERIFY2(model.rows() > 0, "the writer left nothing to check");
    qInfo("reliability: kills=%d operations checked=%d (in flight at the kill: %d wholly there, %d wholly absent), "
          "journals left by the kill=%d, integrity_check passed=%d, rows now=%d, rows lost=%d",
        KILLS, checked, present, gone, journals_left, KILLS, model.rows(), lost);
    QCOMPARE(lost, 0);
#endif
}

void TestReliability::write_lock_held_by_another_process_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("backup_possible");
    // A writer in its transaction still lets readers in, so a backup of the last commit can be taken.
    QTest::newRow("reserved (BEGIN IMMEDIATE)") << QStringLiteral("immediate") << true;
    // A writer about to commit keeps readers out too.
    QTest::newRow("exclusive (BEGIN EXCLUSIVE)") << QStringLiteral("exclusive") << false;
}

void TestReliability::write_lock_held_by_another_process()
{
    QFETCH(QString, mode);
    QFETCH(bool, backup_possible);
    TempDataFolder data;
    QVERIFY(data.ok());
    build_fixture(6, 2);
    DbState before;
    QString error;
    QVERIFY2(read_state(DB_FILE, &before, &error), qPrintable(error));
    // Compared byte for byte while the lock is still held, which is stricter than comparing rows
    // and also shows that the holder's own insert never reached the file.
    const QByteArray bytes_before = read_bytes(DB_FILE);

    // Each kind of step once, on different tasks. The order list leaves out task 4, which the step
    // before it deletes, and task 2, whose priority must then stay the same.
    const std::vector<Op> ops = { { OpKind::Save, 1001, 0, {} }, { OpKind::FollowUp, 1002, 1, {} },
        { OpKind::Update, 1003, 2, {} }, { OpKind::Done, 1004, 3, {} }, { OpKind::Delete, 1005, 4, {} },
        { OpKind::Order, 1006, 0, { 6, 5, 3, 1 } } };

    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(self_path(), { QString::fromLatin1(LOCK_ARG), DB_FILE, mode });
    QVERIFY(holder.waitForStarted());
    QVERIFY2(holder.waitForReadyRead(30000), "the lock holder never took the lock");
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    // Every operation waits out the 5-second wait; side by side, the whole table costs one wait.
    std::vector<Result<void>> results(ops.size());
    Result<void> backup;
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < ops.size(); ++i)
            threads.emplace_back([&results, &ops, i] { results[i] = run_op(ops[i]); });
        threads.emplace_back([&backup] { backup = create_backup(); });
        for (std::thread& thread : threads)
            thread.join();
    }
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // `failed()` is not the same as a missing task: a locked database must be reported as an
        // error, not as "no such task".
        QVERIFY2(results[i].failed(), OP_NAMES[int(ops[i].kind)]);
        // The database's own words reach the user.
        QVERIFY2(results[i].error().contains(QLatin1String("locked")), qPrintable(results[i].error()));
    }
    QCOMPARE(backup.ok(), backup_possible);
    const QStringList backups = entries_of(BACKUP_FOLDER);
    if (backup_possible) {
        QCOMPARE(backups.size(), 1);
        const QString copy = QDir(BACKUP_FOLDER).filePath(backups.first());
        QCOMPARE(integrity(copy), QStringLiteral("ok"));
        DbState copied;
        QVERIFY2(read_state(copy, &copied, &error), qPrintable(error));
        // The copy must show the last committed state, without the row the other process is
        // holding back.
        QVERIFY(copied == before);
        QVERIFY(QFile::remove(copy));
    } else {
        QVERIFY2(!backup.error().isEmpty(), "a failed backup says why");
        QCOMPARE(backups, QStringList());
    }
    // The holder is still alive, so the lock was held during the whole of the attempts above.
    QCOMPARE(holder.state(), QProcess::Running);
    QVERIFY2(read_bytes(DB_FILE) == bytes_before, "a write got through the other process's lock");

    // Ends the holder's read loop. It rolls back and exits with 0, and waiting for that exit makes
    // sure the lock is gone before the steps are repeated.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    QCOMPARE(holder.exitCode(), 0);

    // Once the lock is gone, the same operations go through, and nothing of the holder's remains.
    QCOMPARE(integrity(DB_FILE), QStringLiteral("ok"));
    // Starts from the state before the lock, so a trace of the failed attempts or of the holder's
    // insert would show. The new task is expected to get id 7, right after the six of the fixture.
    DbState expected = before;
    for (const Op& op : ops) {
        const Result<void> result = run_op(op);
        QVERIFY2(result.ok(),
            qPrintable(QString::fromLatin1(OP_NAMES[int(op.kind)]) + QLatin1String(": ") + result.error()));
        apply_op(op, &expected);
    }
    QVERIFY(create_backup());
    DbState after;
    QVERIFY2(read_state(DB_FILE, &after, &error), qPrintable(error));
    QVERIFY2(after == expected, qPrintable(difference(expected, after)));
    qInfo("reliability: lock held (%s) over the 5-second wait: operations failed with the database's message=%d, "
          "backup %s, rows written while locked=0, operations working after release=%d",
        qPrintable(mode), int(ops.size()), backup_possible ? "consistent" : "refused", int(ops.size()));
}

void TestReliability::backups_while_another_process_writes()
{
#if !defined(Q_OS_UNIX)
    QSKIP("the writer is stopped with SIGKILL");
#else
    TempDataFolder data;
    QVERIFY(data.ok());
    QVERIFY(create_database());
    const QString log_path = QDir(data.root()).filePath(QStringLiteral("writer.log"));
    const QString kept = QDir(data.root()).filePath(QStringLiteral("kept"));
    QVERIFY(QDir().mkpath(kept));

    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(self_path(),
        { QString::fromLatin1(WRITER_ARG), qEnvironmentVariable("APPDATA"), log_path, QStringLiteral("1"),
            QStringLiteral("77") });
    QVERIFY(writer.waitForStarted());
    QVERIFY2(writer.waitForReadyRead(30000), "the writer never became ready");

    const int BACKUPS = 30;
    QString error;
    qint64 longest_backup_ms = 0;
    int done_before = 0;
    for (int i = 0; i < BACKUPS; ++i) {
        // Each backup follows new commits of the writer, however fast or slow this machine runs it: the
        // test waits for the writer's progress, never for a time.
        QVERIFY2(wait_for_steps(log_path, done_before + 2, &done_before), "the writer stopped making progress");
        QElapsedTimer took;
        took.start();
        VERIFY_STORE_OK(create_backup());
        longest_backup_ms = std::max(longest_backup_ms, took.elapsed());
        // Names go by the second: each copy is moved aside before the next one can replace it.
        const QStringList names = entries_of(BACKUP_FOLDER);
        // Exactly one entry also means that no journal or temporary file was left beside the copy.
        QCOMPARE(names.size(), 1);
        QVERIFY(QFile::rename(QDir(BACKUP_FOLDER).filePath(names.first()),
            QDir(kept).filePath(QStringLiteral("backup-%1.db").arg(i, 2, 10, QLatin1Char('0')))));
    }
    QCOMPARE(writer.state(), QProcess::Running);
    writer.kill();
    QVERIFY(writer.waitForFinished(30000));

    // Every state the database went through, step by step: each backup must be one of them.
    std::vector<LoggedOp> ops;
    QVERIFY2(parse_log(read_bytes(log_path), &ops, &error), qPrintable(error));
    // Element 0 is the empty database and each step adds one element. The last step is included
    // even if it was in flight at the kill, since a backup may have caught its commit before the
    // log line was written.
    std::vector<DbState> states(1);
    int failures = 0;
    for (const LoggedOp& logged : ops) {
        failures += logged.end == LoggedOp::Failed ? 1 : 0;
        if (logged.end == LoggedOp::Failed)
            continue;
        // Copies the previous state and then changes the copy, so every earlier state stays
        // available to compare with.
        states.push_back(states.back());
        apply_op(logged.op, &states.back());
    }
    QCOMPARE(failures, 0);
    int consistent = 0;
    std::vector<std::size_t> matched;
    for (int i = 0; i < BACKUPS; ++i) {
        const QString copy = QDir(kept).filePath(QStringLiteral("backup-%1.db").arg(i, 2, 10, QLatin1Char('0')));
        const QString check = integrity(copy);
        QVERIFY2(check == QLatin1String("ok"), qPrintable(QStringLiteral("backup %1: %2").arg(i).arg(check)));
        DbState copied;
        QVERIFY2(read_state(copy, &copied, &error), qPrintable(error));
        // A step that changed nothing repeats a state, so the search starts where the previous backup stood.
        const auto from = states.begin() + std::ptrdiff_t(matched.empty() ? 0 : matched.back());
        // Searching forward from the previous match also checks the order: a later backup may
        // repeat the state of the one before but must not fall behind it.
        const auto it = std::find(from, states.end(), copied);
        QVERIFY2(it != states.end(),
            qPrintable(QStringLiteral("backup %1 holds a state the database never had, or an earlier one: %2")
                           .arg(i)
                           .arg(describe(copied))));
        const std::size_t index = std::size_t(it - states.begin());
        matched.push_back(index);
        ++consistent;
    }
    const auto distinct = std::set<std::size_t>(matched.begin(), matched.end()).size();
    // At least 11 of the 30 backups must show different states. Otherwise the copies were hardly
    // taken during writes and the test would prove little.
    QVERIFY2(distinct > std::size_t(BACKUPS / 3), "the writer hardly wrote between the backups");
    qInfo("reliability: backups during writes=%d passing integrity_check=%d, distinct states=%d, writer steps=%d, "
          "writer failures=%d, longest backup=%lld ms",
        BACKUPS, consistent, int(distinct), int(ops.size()), failures, longest_backup_ms);
#endif
}

void TestReliability::every_write_fails_in_turn_data()
{
    QTest::addColumn<QString>("operation");
    for (const char* op : { "save_task", "add_followup", "update_task", "mark_task_done", "delete_task", "save_order",
             "create_backup over a hot journal" })
        QTest::newRow(op) << QString::fromLatin1(op);
}

void TestReliability::every_write_fails_in_turn()
{
    QFETCH(QString, operation);
    TempDataFolder data;
    QVERIFY(data.ok());
    const bool new_file = operation == QLatin1String("save_task into a new file");
    const bool backup = operation.startsWith(QLatin1String("create_backup"));

    QByteArray fixture;
    QByteArray fixture_journal;
    if (!new_file) {
        // A failed check inside the helper returns from the helper alone, hence the question right
        // after the call.
        build_fixture(12, 3);
        if (QTest::currentTestFailed())
            return;
    }
    DbState before;
    QString error;
    // Read before the crash helper runs, so for the backup case this is the last committed state,
    // which the rollback has to bring back.
    QVERIFY2(read_state(DB_FILE, &before, &error), qPrintable(error));
    if (backup) {
        // A writer that died mid-way: every reader, the backup's lock included, must undo it first.
        const QByteArray clean = read_bytes(DB_FILE);
        QProcess crash;
        crash.setProcessChannelMode(QProcess::ForwardedChannels);
        crash.start(self_path(), { QString::fromLatin1(CRASH_ARG), DB_FILE });
        QVERIFY(crash.waitForFinished(30000));
        QCOMPARE(crash.exitStatus(), QProcess::CrashExit);
        // Read as plain bytes. Opening the database through SQLite at this point would roll the
        // journal back and destroy the very state the trials need.
        fixture_journal = read_bytes(journal_of(DB_FILE));
        QVERIFY2(!fixture_journal.isEmpty(), "the crash left no journal");
        QVERIFY2(read_bytes(DB_FILE) != clean, "the crash changed nothing in the database file");
    }
    // Taken after the crash: in the backup case it is the half-changed file, which is complete
    // only together with its journal.
    if (!new_file)
        fixture = read_bytes(DB_FILE);

    Op op;
    op.k = 5000;
    if (operation.startsWith(QLatin1String("save_task")))
        op.kind = OpKind::Save;
    else if (operation == QLatin1String("add_followup"))
        op = { OpKind::FollowUp, 5000, 2, {} };
    else if (operation == QLatin1String("update_task"))
        op = { OpKind::Update, 5000, 3, {} };
    else if (operation == QLatin1String("mark_task_done"))
        op = { OpKind::Done, 5000, 1, {} };
    else if (operation == QLatin1String("delete_task"))
        op = { OpKind::Delete, 5000, 2, {} };
    else if (operation == QLatin1String("save_order"))
        op = { OpKind::Order, 5000, 0, { 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 } };
    DbState after = before;
    if (!backup)
        apply_op(op, &after);
    // If the step changed nothing, success and failure would look the same and the trials below
    // could not tell them apart. A backup is exempt, because it leaves the contents as they are.
    QVERIFY(after != before || backup);

    // Puts everything back before each trial. The old journal has to go first: beside a restored
    // file it could be taken for a hot journal and played back into it. The saved journal is
    // written again in the crash case alone.
    auto restore = [&]() {
        QFile::remove(journal_of(DB_FILE));
        QDir(BACKUP_FOLDER).removeRecursively();
        if (new_file)
            return QFile::remove(DB_FILE) || !QFileInfo::exists(DB_FILE);
        return write_bytes(DB_FILE, fixture)
            && (fixture_journal.isEmpty() || write_bytes(journal_of(DB_FILE), fixture_journal));
    };

    // One sort of fault: the call it hits, the SQLite code it returns, and whether it strikes once
    // or also every time after.
    struct Kind {
        const char* name;
        FaultPoint point;
        int error;
        bool for_good;
    };
    const Kind kinds[] = { { "disk full once", FaultPoint::Write, SQLITE_FULL, false },
        { "disk full for good", FaultPoint::Write, SQLITE_FULL, true },
        { "I/O error once", FaultPoint::Write, SQLITE_IOERR_WRITE, false },
        { "I/O error for good", FaultPoint::Write, SQLITE_IOERR_WRITE, true },
        { "sync I/O error once", FaultPoint::Sync, SQLITE_IOERR_FSYNC, false },
        { "sync I/O error for good", FaultPoint::Sync, SQLITE_IOERR_FSYNC, true },
        { "journal delete I/O error once", FaultPoint::Delete, SQLITE_IOERR_DELETE, false },
        { "journal delete I/O error for good", FaultPoint::Delete, SQLITE_IOERR_DELETE, true } };
    int fault_points = 0;
    int trials = 0;
    int writes_without_fault = 0;
    // Indexed with the numeric value of `FaultPoint` and printed below as writes, syncs and
    // journal deletes, so the enum has to keep that order and these three values.
    int points_by_kind[3] = { 0, 0, 0 };
    for (const Kind& kind : kinds) {
        // Moves the fault one call further with each round until the operation finishes without
        // meeting it. An operation with 9 writes is hit in rounds 1 to 9, and round 10 runs
        // undisturbed and ends the loop.
        for (int at = 1;; ++at) {
            QVERIFY2(at < 2000, "the operation never got through");
            QVERIFY(restore());
            bool ok = false;
            QString message;
            int hits = 0;
            int writes = 0;
            {
                // Armed for the operation alone. The block ends before the database is checked, so
                // the checks can't run into the fault, and the counters are copied out while the
                // plan is still theirs.
                Armed armed(kind.point, kind.error, kind.for_good, at);
                if (backup) {
                    const Result<void> result = create_backup();
                    ok = result.ok();
                    message = result.error();
                } else {
                    const Result<void> result = run_op(op);
                    ok = result.ok();
                    message = result.error();
                    QVERIFY2(ok || result.failed(), "a fault reported as a missing task");
                }
                hits = g_plan.hits;
                writes = g_plan.calls;
            }
            const QString where = QStringLiteral("%1, %2 at write %3").arg(operation, QLatin1String(kind.name)).arg(at);
            // Checks both directions: a fault that was hit must be reported, even when it struck
            // once and the next call would have worked, and without a fault the operation must
            // succeed.
            QVERIFY2(ok == (hits == 0),
                qPrintable(where + QLatin1String(ok ? ": reported success" : ": failed without a fault: ") + message));
            if (!ok)
                QVERIFY2(!message.isEmpty(), qPrintable(where + QLatin1String(": failure without a message")));

            const QString check = integrity(DB_FILE);
            QVERIFY2(check == QLatin1String("ok") || (new_file && check == QLatin1String("missing")),
                qPrintable(where + QLatin1String(": ") + check));
            DbState actual;
            QVERIFY2(read_state(DB_FILE, &actual, &error), qPrintable(where + QLatin1String(": ") + error));
            // All or nothing: the full result after a success, the untouched old state after a
            // failure. For a backup both are the same state.
            const DbState& expected = ok ? after : before;
            QVERIFY2(actual == expected,
                qPrintable(
                    where + QLatin1String(ok ? ": success, but " : ": failure, but ") + difference(expected, actual)));
            // A failed backup may leave nothing at all behind. A successful one must hold the
            // committed state and not the changes of the writer that crashed.
            if (backup) {
                const QStringList left = entries_of(BACKUP_FOLDER);
                QCOMPARE(left.size(), ok ? 1 : 0);
                if (ok) {
                    const QString copy = QDir(BACKUP_FOLDER).filePath(left.first());
                    QCOMPARE(integrity(copy), QStringLiteral("ok"));
                    DbState copied;
                    QVERIFY2(read_state(copy, &copied, &error), qPrintable(error));
                    QVERIFY(copied == before);
                }
            }
            ++trials;
            // No fault was met, so this round was the undisturbed one and later rounds would only
            // repeat it. It counts as a trial but not as a fault point.
            if (hits == 0) {
                if (kind.point == FaultPoint::Write)
                    writes_without_fault = writes;
                break;
            }
            ++fault_points;
            ++points_by_kind[int(kind.point)];
        }
    }
    // Zero would mean that the store's connections bypass the VFS, and that every trial above
    // passed without testing anything.
    QVERIFY2(writes_without_fault > 0, "no write went through the fault-injecting VFS");
    // Any row lost or left half-written fails the comparison above, so reaching here means none was.
    qInfo("reliability: %s: fault points=%d (in writes %d, syncs %d, journal deletes %d; writes of an undisturbed "
          "run=%d), runs passing integrity_check and wholly there or absent=%d, rows lost=0",
        qPrintable(operation), fault_points, points_by_kind[0], points_by_kind[1], points_by_kind[2],
        writes_without_fault, trials);
}

void TestReliability::really_full_disk()
{
#if !defined(Q_OS_LINUX)
    QSKIP("a small tmpfs needs Linux");
#else
    TempDataFolder data;
    QVERIFY(data.ok());
    // Declared after `data` and so destroyed before it: the small disk is unmounted before the
    // folder under it is cleaned up.
    Mount mount;
    QString error;
    // Room for the database, its journal and three backups once the filler is gone: each copy of a file
    // with the deleted tasks' tables is a few pages more than it was without them.
    if (!mount.tmpfs(APP_DATA_PATH, "384k", &error))
        QSKIP(qPrintable(
            QStringLiteral("mounting a 384 KiB tmpfs was refused (%1): a really full disk needs root").arg(error)));

    // Comes after the mount, so the database, its journal and the backups all lie on the small
    // disk.
    QVERIFY(create_database());
    for (int k = 1; k <= 6; ++k)
        QVERIFY(run_op({ OpKind::Save, k, 0, {} }).ok());
    QVERIFY(run_op({ OpKind::FollowUp, 7, 1, {} }).ok());
    VERIFY_STORE_OK(create_backup());
    const QStringList first = entries_of(BACKUP_FOLDER);
    QCOMPARE(first.size(), 1);
    // An older name, so that the next backup cannot land on this one.
    QVERIFY(QFile::rename(QDir(BACKUP_FOLDER).filePath(first.first()),
        QDir(BACKUP_FOLDER).filePath(QStringLiteral("database_1400-01-01_00-00-00.db"))));
    VERIFY_STORE_OK(create_backup());
    // Holds bytes and times, so the comparison after the failed backup also notices an old copy
    // that was rewritten with the same contents.
    const auto backups_before = snapshot_folder(BACKUP_FOLDER);
    QCOMPARE(int(backups_before.size()), 2);
    DbState committed;
    QVERIFY2(read_state(DB_FILE, &committed, &error), qPrintable(error));

    // Fill every last block.
    const QString filler = QDir(APP_DATA_PATH).filePath(QStringLiteral("filler"));
    {
        // Unbuffered, so each write goes straight to the disk and a short or failed one ends the
        // loop at once instead of being noticed when the file is closed.
        QFile file(filler);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (file.write(block) == block.size()) { }
    }
    QVERIFY2(QFileInfo(filler).size() > 0, "nothing fitted: the disk was full before the test began");

    const Result<void> backup = create_backup();
    QVERIFY2(!backup.ok(), "a backup on a full disk reported success");
    QVERIFY(!backup.error().isEmpty());
    QVERIFY2(snapshot_folder(BACKUP_FOLDER) == backups_before, "a partial backup was left, or an earlier one changed");

    // Even the delete has to fail here: SQLite needs room for a rollback journal before it may
    // change the database file.
    const std::vector<Op> ops = { { OpKind::Save, 100, 0, {} }, { OpKind::FollowUp, 101, 2, {} },
        { OpKind::Update, 102, 3, {} }, { OpKind::Done, 103, 4, {} }, { OpKind::Delete, 104, 1, {} },
        { OpKind::Order, 105, 0, { 6, 5, 4, 3, 2, 1 } } };
    QStringList messages;
    for (const Op& op : ops) {
        const Result<void> result = run_op(op);
        QVERIFY2(result.failed(), OP_NAMES[int(op.kind)]);
        // SQLite's own text for this error contains the word "full", so the check shows that the
        // real cause is passed on.
        QVERIFY2(result.error().contains(QLatin1String("full")), qPrintable(result.error()));
        messages << result.error();
    }
    QCOMPARE(integrity(DB_FILE), QStringLiteral("ok"));
    DbState survived;
    QVERIFY2(read_state(DB_FILE, &survived, &error), qPrintable(error));
    const int lost = rows_lost(committed, survived);
    QVERIFY2(survived == committed, qPrintable(difference(committed, survived)));

    // Room again: everything works, and nothing of the failed attempts surfaces.
    QVERIFY(QFile::remove(filler));
    // The same steps once more, now expected to work from the state before the failures. The
    // delete of task 1 comes before the order that still lists it, so that entry has no effect.
    DbState expected = committed;
    for (const Op& op : ops) {
        const Result<void> result = run_op(op);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        apply_op(op, &expected);
    }
    DbState now;
    QVERIFY2(read_state(DB_FILE, &now, &error), qPrintable(error));
    QVERIFY2(now == expected, qPrintable(difference(expected, now)));
    VERIFY_STORE_OK(create_backup());
    for (const QString& name : entries_of(BACKUP_FOLDER))
        QCOMPARE(integrity(QDir(BACKUP_FOLDER).filePath(name)), QStringLiteral("ok"));
    qInfo("reliability: full disk: failed writes reported=%d (\"%s\"), failed backup left nothing, earlier backups "
          "unchanged=%d, committed rows=%d, rows lost=%d",
        int(messages.size()), qPrintable(messages.first()), int(backups_before.size()), committed.rows(), lost);
#endif
}

void TestReliability::unusable_backup_folder_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("backup_ok");
    QTest::newRow("read-only backup folder") << QStringLiteral("read-only") << false;
    QTest::newRow("missing backup folder") << QStringLiteral("missing") << true;
    QTest::newRow("a file where the backup folder belongs") << QStringLiteral("file") << false;
    // A folder holds no copy: the rotation passes it by, and the backup goes through.
    QTest::newRow("folder named like a backup, among the oldest") << QStringLiteral("folder") << true;
}

void TestReliability::unusable_backup_folder()
{
    QFETCH(QString, setting);
    QFETCH(bool, backup_ok);
    TempDataFolder data;
    QVERIFY(data.ok());
    build_fixture(4, 1);
    // The backup may not alter its source. Time and bytes are noted here, and both also serve as
    // the expected values for every new copy.
    const QByteArray db_bytes = read_bytes(DB_FILE);
    const QDateTime db_time = QFileInfo(DB_FILE).lastModified();

#if defined(Q_OS_LINUX)
    // Declared after `data`, so a read-only mount is released before the temporary folder is
    // removed.
    Mount mount;
#endif
    // The other two settings need the folder's place to be free. These get one old copy, which
    // must come through unchanged.
    if (setting != QLatin1String("missing") && setting != QLatin1String("file")) {
        QVERIFY(QDir().mkpath(BACKUP_FOLDER));
        QVERIFY(QFile::copy(DB_FILE, QDir(BACKUP_FOLDER).filePath(QStringLiteral("database_1400-01-01_00-00-00.db"))));
    }
    if (setting == QLatin1String("read-only")) {
#if defined(Q_OS_UNIX)
        // Permission bits don't stop root, so root needs a mount that is read-only for everyone.
        // For other users, taking away the write permission is enough.
        if (::geteuid() == 0) {
#if defined(Q_OS_LINUX)
            QString error;
            if (!mount.read_only(BACKUP_FOLDER, &error))
                QSKIP(
                    qPrintable(QStringLiteral("a read-only bind mount was refused (%1), and root writes anywhere else")
                                   .arg(error)));
#else
            QSKIP("root writes into any folder");
#endif
        } else {
            QVERIFY(QFile::setPermissions(BACKUP_FOLDER, QFile::ReadOwner | QFile::ExeOwner));
        }
#else
        QSKIP("folder permissions are POSIX here");
#endif
    } else if (setting == QLatin1String("file")) {
        QVERIFY(write_bytes(BACKUP_FOLDER, "not a folder"));
    } else if (setting == QLatin1String("folder")) {
        // With the new one 30 copies: nothing is deleted, and the folder is left where it is.
        for (int i = 1; i < MAX_BACKUPS - 1; ++i)
            QVERIFY(QFile::copy(DB_FILE,
                QDir(BACKUP_FOLDER)
                    .filePath(QStringLiteral("database_1400-01-%1_00-00-00.db").arg(i + 1, 2, 10, QLatin1Char('0')))));
        const QString folder = QDir(BACKUP_FOLDER).filePath(QStringLiteral("database_1300-01-01_00-00-00.db"));
        // The folder is not empty, so a plain attempt to remove it would fail. It has to exist
        // before the time is set below, because creating an entry renews the time of its parent.
        QVERIFY(QDir().mkpath(QDir(folder).filePath(QStringLiteral("inside"))));
        // Oldest of all, so the rotation reaches it first.
        const QDateTime old(QDate(2000, 1, 1), QTime(0, 0));
        // Qt sets file times through an open file, which does not work for a folder, hence the
        // system call. The two entries are the access and the modification time.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(),
                     std::array<timespec, 2> {
                         timespec { old.toSecsSinceEpoch(), 0 }, timespec { old.toSecsSinceEpoch(), 0 } }
                         .data(),
                     0),
            0);
        // Makes sure the folder really is the oldest entry; otherwise the rotation might never
        // come to it and the case would test nothing.
        for (const QString& name : entries_of(BACKUP_FOLDER)) {
            if (!name.startsWith(QLatin1String("database_1300")))
                QVERIFY(QFileInfo(QDir(BACKUP_FOLDER).filePath(name)).lastModified() > old);
        }
    }
    const auto before = snapshot_folder(BACKUP_FOLDER);

    const Result<void> backup = create_backup();
    QCOMPARE(backup.ok(), backup_ok);
    if (!backup.ok())
        QVERIFY2(!backup.error().isEmpty(), "a failed backup says why");
    // The slot the quit runs takes the same path and returns: the program quits all the same.
    backup_on_quit();

    QCOMPARE(read_bytes(DB_FILE), db_bytes);
    QCOMPARE(QFileInfo(DB_FILE).lastModified(), db_time);
    QCOMPARE(integrity(DB_FILE), QStringLiteral("ok"));
    const auto after = snapshot_folder(BACKUP_FOLDER);
    // A backup that was refused must leave no trace. For the "file" setting both snapshots are
    // empty, as a plain file has no entries, so its contents are compared separately.
    if (setting == QLatin1String("read-only") || setting == QLatin1String("file")) {
        QVERIFY2(after == before, "the folder changed");
        if (setting == QLatin1String("file"))
            QCOMPARE(read_bytes(BACKUP_FOLDER), QByteArray("not a folder"));
    } else {
        // Whatever was written is a whole, sound copy with the database's time, and nothing else went.
        for (const auto& [name, entry] : before)
            QVERIFY2(after.count(name) == 1 && after.at(name) == entry, qPrintable(name));
        int added = 0;
        for (const auto& [name, entry] : after) {
            if (before.count(name))
                continue;
            ++added;
            QCOMPARE(entry.first, db_bytes);
            QCOMPARE(entry.second, db_time);
        }
        // One or two: `create_backup()` and `backup_on_quit()` both ran, and two copies made
        // within the same second share a name.
        QVERIFY(added >= 1);
    }
#if defined(Q_OS_UNIX)
    // Gives the write permission back, since without it the files in the folder could not be
    // deleted along with the temporary folder.
    if (setting == QLatin1String("read-only") && ::geteuid() != 0)
        QFile::setPermissions(BACKUP_FOLDER, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
    qInfo("reliability: backup folder %s: backup %s%s, database untouched", qPrintable(setting),
        backup.ok() ? "taken" : "refused: ", qPrintable(backup.error()));
}

enum class Handler { NewTask, FollowUp, Edit, DetailDone, BrowserDone, BrowserDelete, AgendaOrder };
// Lets the enum travel through a test data column, which stores its values as `QVariant`.
Q_DECLARE_METATYPE(Handler)

void TestReliability::every_window_reports_a_failed_write_data()
{
    QTest::addColumn<Handler>("handler");
    QTest::addColumn<bool>("locked");
    const std::pair<const char*, Handler> handlers[] = { { "new-task form: save", Handler::NewTask },
        { "follow-up form: save", Handler::FollowUp }, { "edit form: save", Handler::Edit },
        { "detail window: mark done", Handler::DetailDone }, { "all-tasks browser: mark done", Handler::BrowserDone },
        { "all-tasks browser: delete", Handler::BrowserDelete },
        { "day agenda: order after a drag", Handler::AgendaOrder } };
    for (const auto& [name, handler] : handlers)
        QTest::addRow("%s, disk full", name) << handler << false;
    // One window through the real thing, a lock held by another process past the 5-second wait.
    QTest::addRow("follow-up form: save, lock held elsewhere") << Handler::FollowUp << true;
}

void TestReliability::every_window_reports_a_failed_write()
{
    QFETCH(Handler, handler);
    QFETCH(bool, locked);
    start_up_like_the_program();
    TempDataFolder data;
    QVERIFY(data.ok());
    QVERIFY(create_database());
    // Tasks on today's agenda, so that every list shows rows to act on.
    const QString today = JalaliDate::today().to_text();
    // The tasks get the ids 1, 2 and 3, which the follow-up form, the edit form and the detail
    // window below ask for directly.
    for (int k = 1; k <= 3; ++k) {
        TaskRecord task;
        task.title = QStringLiteral("کار %1").arg(k);
        task.task_type = TYPES[0];
        task.create_date = today;
        task.deadline = today;
        task.next_follow_date = today;
        QVERIFY(save_task(task).ok());
    }
    DbState before;
    QString error;
    QVERIFY2(read_state(DB_FILE, &before, &error), qPrintable(error));

    // `window` owns the widget, while `act` holds a plain pointer to it. `act` runs twice, first
    // with the fault and then without, so it must be repeatable and may not outlive the window.
    std::unique_ptr<QWidget> window;
    std::function<void()> act;
    switch (handler) {
    case Handler::NewTask: {
        auto* form = new TaskForm;
        window.reset(form);
        form->title_input->setText(QStringLiteral("کار تازه"));
        act = [form] { form->save(); };
        break;
    }
    case Handler::FollowUp: {
        auto* form = new FollowUpForm(1);
        window.reset(form);
        form->next_input->input->setText(QStringLiteral("1410/01/01"));
        act = [form] { form->save(); };
        break;
    }
    case Handler::Edit: {
        auto* form = new EditTask(2);
        window.reset(form);
        form->title_input->setText(QStringLiteral("ویرایش"));
        act = [form] { form->save(); };
        break;
    }
    case Handler::DetailDone: {
        auto* detail = new TaskDetail(3);
        window.reset(detail);
        act = [detail] { detail->mark_done(); };
        break;
    }
    case Handler::BrowserDone:
    case Handler::BrowserDelete: {
        auto* browser = new AllTasks;
        window.reset(browser);
        QCOMPARE(browser->task_list->model()->rowCount(), 3);
        // Selects the first row again on every run, because the list may have been refilled after
        // the first attempt.
        act = [browser, handler] {
            browser->task_list->setCurrentIndex(browser->task_list->model()->index(0, 0));
            if (handler == Handler::BrowserDone)
                browser->mark_done();
            else
                browser->delete_task();
        };
        break;
    }
    case Handler::AgendaOrder: {
        auto* agenda = new AgendaWindow;
        window.reset(agenda);
        QCOMPARE(agenda->day_list->count(), 3);
        act = [agenda] {
            // What a drag leaves behind: the bottom row on top.
            agenda->day_list->insertItem(0, agenda->day_list->takeItem(2));
            agenda->save_order();
        };
        break;
    }
    }
    window->show();
    // The window has to be visible from the start, or the later check that it stayed open would
    // mean nothing.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    QProcess holder;
    if (locked) {
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder.start(self_path(), { QString::fromLatin1(LOCK_ARG), DB_FILE, QStringLiteral("immediate") });
        QVERIFY(holder.waitForStarted());
        QVERIFY2(holder.waitForReadyRead(30000), "the lock holder never took the lock");
    }
    {
        // Confirmations get "Yes"; the error box is closed with its only button.
        ModalAnswerer answerer(QMessageBox::Yes);
        {
            // Stays null in the locked case, where the other process supplies the failure.
            // Otherwise every write from the first one on reports a full disk.
            std::unique_ptr<Armed> armed;
            if (!locked)
                armed = std::make_unique<Armed>(FaultPoint::Write, SQLITE_FULL, true, 1);
            act();
            // The write runs beside the window: the fault must still be armed when it does.
            QVERIFY(test_support::writes_landed());
        }
        // Looks through all the dialogs that were answered, because a confirmation may come before
        // the error box.
        const auto box = std::find_if(answerer.seen.cbegin(), answerer.seen.cend(),
            [](const SeenModal& seen) { return seen.title == QStringLiteral("خطا"); });
        QVERIFY2(box != answerer.seen.cend(), "no error box");
        QVERIFY2(box->text.startsWith(QStringLiteral("خطا در دسترسی "
                                                     "به پایگاه داده")),
            qPrintable(box->text));
        // A lock is said to be one, with what to do about it.
        QCOMPARE(box->text.contains(QStringLiteral("کمی بعد دوباره بکوشید")), locked);
        // The database's own words, for whoever has to mend it.
        QVERIFY2(box->text.contains(
                     locked ? QLatin1String("database is locked") : QLatin1String("database or disk is full")),
            qPrintable(box->text));
        QVERIFY2(std::none_of(answerer.seen.cbegin(), answerer.seen.cend(),
                     [](const SeenModal& seen) { return seen.title == QStringLiteral("موفق"); }),
            "a success box after a failed write");
    }
    DbState after_failure;
    QVERIFY2(read_state(DB_FILE, &after_failure, &error), qPrintable(error));
    QVERIFY2(after_failure == before, "the failed write left something behind");
    QCOMPARE(integrity(DB_FILE), QStringLiteral("ok"));
    // The form must stay open after a failure, so that the user keeps what was typed and can try
    // again, which the second run of `act` does.
    QVERIFY2(window->isVisible(), "the window closed on a failed write");
    if (locked) {
        // Waits until the holder has rolled back and gone; otherwise the second attempt could
        // still meet the lock.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
    }

    // The same action, with the fault gone, goes through.
    {
        ModalAnswerer answerer(QMessageBox::Yes);
        act();
        QVERIFY(test_support::writes_landed());
        QVERIFY2(std::none_of(answerer.seen.cbegin(), answerer.seen.cend(),
                     [](const SeenModal& seen) { return seen.title == QStringLiteral("خطا"); }),
            "an error box once the fault was gone");
    }
    DbState after;
    QVERIFY2(read_state(DB_FILE, &after, &error), qPrintable(error));
    // The missing error box alone would not prove much: the contents must really have changed this
    // time.
    QVERIFY2(after != before, "nothing was written once the fault was gone");
    qInfo("reliability: %s: error box shown, rows written by the failed attempt=0, works again afterwards",
        QTest::currentDataTag());
}

void TestReliability::cleanup()
{
    // Runs after every row. A window or dialog that is still open after two seconds fails the test
    // that left it, instead of disturbing the next one.
    QTRY_VERIFY_WITH_TIMEOUT(visible_top_levels().isEmpty(), 2000);
}

int main(int argc, char** argv)
{
    // A helper process ends here and never reaches `initTestCase()`, so it does not register the
    // fault-injecting VFS and works with SQLite's normal one. It needs no windows either, so a
    // `QCoreApplication` is enough.
    if (argc >= 2) {
        using Helper = int (*)(const QStringList&);
        const std::pair<const char*, Helper> helpers[]
            = { { WRITER_ARG, run_writer }, { LOCK_ARG, run_lock_holder }, { CRASH_ARG, run_crash } };
        for (const auto& [name, helper] : helpers) {
            if (qstrcmp(argv[1], name) == 0) {
                QCoreApplication app(argc, argv);
                return helper(app.arguments());
            }
        }
    }
    // Any other arguments are passed on to Qt Test, which reads test names and output options from
    // them.
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestReliability test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reliability.moc"
