#pragma once

// Databases for the benchmarks, generated once and kept under the build folder, and the bare
// statements the figures stand beside, run through SQLite's C API.

#include "app/store/paths.h"
#include "app/store/schema.h"
#include "app/store/tasks.h"
#include "platform/calendar/jalali_date.h"

#include <QByteArray>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <sys/resource.h>

#include <sqlite3.h>

namespace bench
{

// Peak resident memory of this process.
inline long max_rss_mb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A short connection, as the store opens one per operation.
class Connection final
{
public:
    explicit Connection(const QString& file)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(file), sqlite3_errmsg(db_));
            sqlite3_close(db_);
            db_ = nullptr;
        } else {
            sqlite3_busy_timeout(db_, 5000);
        }
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return db_; }

    bool exec(const char* sql) const { return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Runs one statement with text parameters; `row` sees every result row.
    bool query(const QString& sql, const QStringList& binds, const std::function<void(sqlite3_stmt*)>& row = {}) const
    {
        if (!db_)
            return false;
        sqlite3_stmt* statement = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db_));
            return false;
        }
        for (int i = 0; i < binds.size(); ++i) {
            const QByteArray value = binds[i].toUtf8();
            sqlite3_bind_text(statement, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        }
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            if (row)
                row(statement);
        }
        sqlite3_finalize(statement);
        return step == SQLITE_DONE;
    }

private:
    sqlite3* db_ = nullptr;
};

// Where generated databases are kept between runs.
inline QString data_folder()
{
#ifdef VANTOREL_BENCH_DATA_DIR
    return QStringLiteral(VANTOREL_BENCH_DATA_DIR);
#else
    return QDir::temp().absoluteFilePath(QStringLiteral("vantorel-bench"));
#endif
}

// Persian as users type it: the same word with Arabic or Persian yeh and kaf, with or without the
// zero-width non-joiner, and numbers in Persian, Arabic-Indic or ASCII digits.
class TextMaker final
{
public:
    explicit TextMaker(unsigned seed)
        : random_(seed)
    {
    }

    int below(int n) { return int(random_() % unsigned(n)); }

    QString number(int value)
    {
        QString digits = QString::number(value);
        const int style = below(3);
        if (style == 0)
            return digits;
        const char16_t zero = style == 1 ? u'۰' : u'٠';
        for (QChar& c : digits)
            c = QChar(char16_t(zero + (c.unicode() - u'0')));
        return digits;
    }

    // Arabic yeh and kaf in one text of four, no zero-width non-joiner in one of three.
    QString vary(QString text)
    {
        if (below(4) == 0)
            text.replace(u'ی', u'ي').replace(u'ک', u'ك');
        if (below(3) == 0)
            text.remove(QChar(0x200C));
        return text;
    }

    template <size_t N> QString pick(const char16_t* const (&words)[N])
    {
        return QString::fromUtf16(words[below(int(N))]);
    }

private:
    std::mt19937 random_;
};

inline const char16_t* const TITLES[] = {
    u"پیگیری نامه شماره %1 اداره کل",
    u"جلسه هماهنگی پروژه %1",
    u"تماس با مشتری درباره قرارداد %1",
    u"ارسال پیش\u200Cفاکتور %1 به واحد مالی",
    u"بررسی درخواست مرخصی کارمند %1",
    u"یادداشت: کارهایی که می\u200Cشود تا هفته %1 انجام داد",
    u"پاسخ به استعلام بانک درباره حساب %1",
    u"تمدید بیمه\u200Cنامه خودروی %1",
};
inline const char16_t* const SENDERS[] = {
    u"علی رضایی",
    u"مریم کریمی",
    u"شرکت کیان ارتباط",
    u"اداره کل امور مالیاتی",
    u"یاسر کاظمی",
    u"دفتر مدیرعامل",
    u"بانک ملی شعبه %1",
    u"زهرا یگانه",
};
inline const char16_t* const DESCRIPTIONS[] = {
    u"شرح کامل موضوع و آنچه باید پیگیری شود، با جزئیات تماس\u200Cها و نامه\u200Cهای قبلی؛ مورد %1",
    u"کپی مدارک پیوست شده است. پیگیری تلفنی در روز %1 انجام شد و پاسخ قطعی داده نشد.",
    u"قرار شد کارشناس مربوطه تا پایان ماه گزارش را تکمیل کند و نسخه\u200Cای برای بایگانی بفرستد.",
    u"هزینه\u200Cها طبق فاکتور %1 پرداخت می\u200Cشود؛ یکی از مدارک هنوز ناقص است.",
};

// One generated task's columns as UTF-8 text, and its priority.
struct TaskColumns {
    QByteArray title, task_type, sender, create_date, deadline, next_follow_date, description, status, done_date;
    int priority = 0;
};

inline const QStringList TASK_TYPES = { QStringLiteral("نامه"), QStringLiteral("تماس"), QStringLiteral("جلسه"),
    QStringLiteral("یادداشت"), QStringLiteral("سایر") };

// Inserts `count` tasks made by `make(i)` in one transaction through one prepared statement.
inline bool insert_tasks(const QString& file, int count, const std::function<TaskColumns(int)>& make)
{
    Connection connection(file);
    sqlite3_stmt* insert = nullptr;
    if (!connection.exec("BEGIN IMMEDIATE")
        || sqlite3_prepare_v2(connection.get(),
               "INSERT INTO tasks (title, task_type, sender, create_date, deadline, next_follow_date, "
               "description, status, done_date, priority) VALUES (?,?,?,?,?,?,?,?,?,?)",
               -1, &insert, nullptr)
            != SQLITE_OK)
        return false;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const TaskColumns task = make(i);
        const QByteArray* texts[] = { &task.title, &task.task_type, &task.sender, &task.create_date, &task.deadline,
            &task.next_follow_date, &task.description, &task.status, &task.done_date };
        for (int column = 0; column < 9; ++column)
            sqlite3_bind_text(
                insert, column + 1, texts[column]->constData(), int(texts[column]->size()), SQLITE_STATIC);
        sqlite3_bind_int(insert, 10, task.priority);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    if (!ok)
        std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(connection.get()));
    sqlite3_finalize(insert);
    return ok && connection.exec("COMMIT");
}

// A year and more of work: every status, follow-up dates around today, so that every row kind occurs.
inline bool fill_tasks(const QString& file, int count)
{
    const JalaliDate today = JalaliDate::today();
    // Dates around today as text, computed once: the calendar is not what is measured.
    std::vector<QByteArray> days;
    for (int d = -400; d <= 120; ++d)
        days.push_back(today.add_days(d).to_text().toUtf8());
    auto day = [&days](int offset) { return days[size_t(offset + 400)]; };
    TextMaker maker(20240601u);
    return insert_tasks(file, count, [&maker, &day](int) {
        TaskColumns task;
        const int kind = maker.below(20);
        const QString status = kind < 8 ? STATUS_DONE : kind < 15 ? STATUS_OPEN : STATUS_AWAITING;
        task.title = maker.vary(maker.pick(TITLES).arg(maker.number(maker.below(9000) + 1))).toUtf8();
        QString sender = maker.pick(SENDERS);
        if (sender.contains(QLatin1String("%1")))
            sender = sender.arg(maker.number(maker.below(400)));
        task.sender = maker.vary(sender).toUtf8();
        QString description = maker.pick(DESCRIPTIONS);
        if (description.contains(QLatin1String("%1")))
            description = description.arg(maker.number(maker.below(100000)));
        task.description = maker.vary(description).toUtf8();
        task.task_type = TASK_TYPES[maker.below(int(TASK_TYPES.size()))].toUtf8();
        task.status = status.toUtf8();
        const bool done = status == STATUS_DONE;
        task.next_follow_date = done ? QByteArray("") : day(maker.below(90) - 45);
        task.done_date = done ? day(-maker.below(365)) : QByteArray("");
        task.create_date = day(-maker.below(400));
        task.deadline = day(maker.below(120));
        task.priority = maker.below(7) == 0 ? 1000 - maker.below(500) : 0;
        return task;
    });
}

// Counts the paints of one widget, so that a figure stops at the paint its change asked for.
class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// The program's schema step, its failure told in `error` as the steps beside it tell theirs.
// A store step's success, or its message in `error`, for the benchmarks' chains of steps.
inline bool succeeded(const Result<void>& result, QString* error)
{
    if (!result)
        *error = result.error();
    return result.ok();
}

inline bool make_schema(QString* error)
{
    return succeeded(create_database(), error);
}

inline bool locate_data(QString* error)
{
    return succeeded(init_data_locations(), error);
}

// Points APPDATA at a kept folder whose database holds `count` generated tasks, generating it on the
// first run. The name says what it holds, so a changed generator is never mistaken for the old one.
inline bool use_tasks_database(int count, const QString& name = QStringLiteral("tasks"))
{
    const QString folder = QDir(data_folder()).absoluteFilePath(QStringLiteral("%1-%2-v1").arg(name).arg(count));
    QDir().mkpath(folder);
    qputenv("APPDATA", folder.toUtf8());
    QString error;
    if (!locate_data(&error)) {
        std::fprintf(stderr, "data locations: %s\n", qPrintable(error));
        return false;
    }
    const QString ready = DB_FILE + QStringLiteral(".complete");
    if (QFileInfo::exists(ready) && QFileInfo::exists(DB_FILE))
        return true;
    QFile::remove(DB_FILE);
    std::fprintf(stderr, "generating %d tasks in %s ...\n", count, qPrintable(DB_FILE));
    if (!make_schema(&error) || !fill_tasks(DB_FILE, count)) {
        std::fprintf(stderr, "cannot build the database: %s\n", qPrintable(error));
        return false;
    }
    QFile marker(ready);
    return marker.open(QIODevice::WriteOnly);
}

} // namespace bench
