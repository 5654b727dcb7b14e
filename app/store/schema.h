#pragma once

#include "app/store/result.h"

#include <QString>
#include <QStringList>

// The schema's version, kept in the file's header as PRAGMA user_version and raised one step at a time.
//  0  No version recorded: every file written before versions were kept, and a file just made. What it
//     holds is told by its columns: nothing yet, the seed's tasks table without done_date (with or
//     without followups), or the two tables of version 1 that only lack the number.
//  1  tasks with its twelve columns, done_date last, and followups with its seven.
//  2  task_repeats: the rule of each repeating task (app/store/repeats.h).
//  3  deleted_tasks, deleted_followups and deleted_repeats: deleted tasks and their follow-ups, kept
//     apart until they are restored or removed for good.
//  4  the search index's change log: search_changes, one row per task id whose title, sender,
//     description or status some program changed (the three triggers on tasks write it), and search_index_state,
//     one row telling which index file is in step with this file. The index itself lives in a file of
//     its own beside the database (app/store/search_index.h).
//  5  followups_of_task, an index on followups (task_id): a task's follow-ups, read a page at a time by
//     its window and moved along when it is deleted, are found without reading every follow-up. The
//     table's columns are as they were.
// tasks and followups keep exactly these columns, for other programs write them too: a later
// capability adds a step that makes tables of its own.
inline constexpr int SCHEMA_VERSION = 5;
// The version whose step adds the search index's change log.
inline constexpr int SEARCH_CHANGE_LOG_VERSION = 4;

// Every column some statement of the program reads, by table: a database that lacks one of them cannot
// be used. tasks.done_date is not among them, for create_database adds it to an older tasks table; a
// missing followups table it creates whole.
inline const QStringList TASK_COLUMNS_READ = { QStringLiteral("id"), QStringLiteral("title"),
    QStringLiteral("task_type"), QStringLiteral("sender"), QStringLiteral("create_date"), QStringLiteral("deadline"),
    QStringLiteral("next_follow_date"), QStringLiteral("description"), QStringLiteral("file_path"),
    QStringLiteral("status"), QStringLiteral("priority") };
inline const QStringList FOLLOWUP_COLUMNS_READ
    = { QStringLiteral("id"), QStringLiteral("task_id"), QStringLiteral("follow_date"), QStringLiteral("person"),
          QStringLiteral("result"), QStringLiteral("next_follow_date") };

class DbSession;
// The change log of version 2, made where a part of it is missing (a tool that rebuilt the tasks table
// took its triggers along): plain SQL, so that every program writing tasks keeps it. A part it had to make
// again unties the search index from the file (its token), which is then made anew.
bool make_search_change_log(DbSession& session);
// The statements that make it, for a fixture that must be a file of this version.
QStringList search_change_log_sql();
// Whether all of the change log is in the file, into *present; false when it could not be read.
bool search_change_log_present(DbSession& session, bool* present);

// Brings the database file up to SCHEMA_VERSION, making it when it is missing: start-up's step, the only
// one that may make the file. Each step runs in a transaction of its own that also sets the version,
// so that whatever stops the process leaves the file at one version or the next, whole. A file of a
// newer version than this program knows is Refused with nothing written, its message saying so in
// Persian, with the versions on its last line.
Result<void> create_database();

// What the header of a database file says, read without writing or creating anything (no journal, no
// -wal, no -shm).
struct FileSchema {
    bool read = false; // false: not read (missing, not a database, locked ...); `error` says why
    bool has_tasks = false;
    int version = 0;
    QString error;

    // Our database, written by a release that knows a later schema: nothing of this one may touch it.
    bool newer() const { return read && has_tasks && version > SCHEMA_VERSION; }
    // A version below 0, which no release writes: another program set it, and what the file holds
    // is not known either.
    bool foreign_version() const { return read && has_tasks && version < 0; }
    // Any version but 0 to SCHEMA_VERSION.
    bool unknown_version() const { return newer() || foreign_version(); }
};
FileSchema read_file_schema(const QString& path);

// "This database was written by a newer version of the program ...", in Persian, with the versions in
// English on its last line.
QString newer_database_text(int version);
// Why a file of a version this program does not know is refused: newer_database_text() above
// SCHEMA_VERSION; below 0, that no release of the program writes such a number.
QString unknown_version_text(int version);
