#pragma once

#include "app/store/result.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// The search index: a trigram index over the index form (text_fold.h) of every task's title, sender and
// description, which answers a search of three or more folded characters without reading every task.
//
// It is a cache, in a file of its own beside the database, so that backups, which copy the database
// alone, stay as small as the tasks. What keeps it true is in the database: the triggers of schema
// version 2 log the id of every task that any program adds, deletes or whose searched text it changes,
// and the index takes those ids in before it answers. Both files carry one token, renewed by every
// transaction that writes the index: an index whose token is not the database's (a restored backup, an
// index of another copy), of another fold version, damaged or half built is never used; searches read
// every task instead, and the builder makes it again.
namespace search_index
{

// The index file: "search-index.db" in the database's folder.
QString index_file();

enum class Lookup {
    Found, // the ids are the index's answer, exactly the matcher's
    Unusable, // no index, or not one to trust yet: the matcher must answer
    Cancelled,
};

// Ids of the tasks whose index form holds `needle` (search_index_needle()), newest first, with the status
// filter `status` (none when absent). Takes in the changes logged since the index last did, when they are
// few; when they are many, or the index is not ready, Unusable. `first_rows`, when given, receives the
// first ids found as soon as there are enough for a screen, before the rest are read.
Lookup find_ids(const QByteArray& needle, const std::optional<QString>& status, std::vector<qint64>* ids,
    const std::atomic<bool>* cancelled, const std::function<void(const std::vector<qint64>&)>& first_rows = {});

// Changes logged and not yet taken in above which a search leaves the index to the builder.
inline constexpr int SEARCH_CATCH_UP_LIMIT = 2000;
// Matches above which a status filter reads the ids of that status (the index keeps a copy of every
// task's status) and keeps those in both lists, rather than looking each match up.
inline constexpr int STATUS_LOOKUP_LIMIT = 4000;
// Tasks indexed per committed transaction of a build.
inline constexpr int BUILD_BATCH = 1000;

// Whether `available` bytes on the index's volume leave room for the index beside a database of
// `database_bytes`: for the backup of it made at exit and for the user's own writes, and when `starting`
// for a whole new index too. A volume whose free space is not known (negative) is taken to have room.
bool leaves_room(qint64 available, qint64 database_bytes, bool starting);

// Where the builder is: tasks indexed of all tasks.
struct Progress {
    qint64 done = 0;
    qint64 total = 0;
};

// Whether the index answers searches now, with nothing or little to take in first; false also when
// it could not be told. A read like any other, for tests and diagnostics.
bool ready();

// Makes the index ready: a new one when there is none to trust, a half-built one finished, the logged
// changes taken in; in batches, each committed, so that a build stopped anywhere goes on from there next
// time. `progress` is called after each batch of a build (not for taking in a few changes). Cancelled
// soon after *cancelled becomes true.
// The index is a cache and gives way: when the disk is full or leaves too little room (leaves_room),
// when no index file can be made where it belongs, or when the tasks' ids are not unique integers, the
// build removes the index's files, logs why once, and fails: DiskFull, Failed or Refused, with a Persian
// message where the cause is the user's to mend. Every later build of this run fails alike at once,
// and searches read every task.
Result<void> bring_up_to_date(const std::atomic<bool>* cancelled, const std::function<void(const Progress&)>& progress);

} // namespace search_index
