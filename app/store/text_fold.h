#pragma once

#include <QString>

#include <atomic>

struct sqlite3;

// Search compares texts in one folded form, so that a word is found however its Persian letters were
// typed: Arabic yeh and alef maksura read as Persian yeh, Arabic kaf as keheh, heh with yeh above as
// heh (its hamza is a vowel mark), Persian and Arabic-Indic digits as ASCII digits, Arabic
// presentation forms as the letters they stand for, and the zero-width non-joiner, the kashida and
// the vowel marks are left out. Stored text is never changed; only the two sides of a comparison are
// folded.

// The SQL function folding one text argument (NULL stays NULL), registered on every store connection.
inline constexpr char SEARCH_FOLD_FUNCTION[] = "vantorel_fold";
// The SQL function telling whether its first argument, folded, holds its second, folded, ignoring
// ASCII case as LIKE does: 1 or 0, NULL for a NULL text. Its time is linear in the two lengths, and
// it stops with SQLITE_INTERRUPT once the connection's cancellation flag is set, even inside one long
// text, where SQLite's progress handler is never called.
inline constexpr char SEARCH_CONTAINS_FUNCTION[] = "vantorel_contains";
// The SQL function matching its first argument against its second as a LIKE pattern: "%" stands for
// any run of characters, "_" for one character (one code point, read from UTF-8 as LIKE reads it),
// ASCII case is ignored and there is no escape character. With a third argument of 1 both are folded
// first; with 0 they are compared as stored. 1 or 0, NULL for a NULL text or pattern. Unlike LIKE, a
// NUL is one more character, not the end of the text. Its time is at most the text's length times the
// pattern's, never exponential, and it stops with SQLITE_INTERRUPT once the connection's cancellation
// flag is set, looking at it every 64 KiB of text read.
inline constexpr char SEARCH_LIKE_FUNCTION[] = "vantorel_like";

// The search index holds each task's title, sender and description in one text, its "index form": the
// three folded and in ASCII lower case, each character as it is, but for what a trigram tokenizer would
// read otherwise or what a searched text never holds. A NUL, each byte that is not part of a well-formed
// UTF-8 character, and the bytes of U+FFFE, U+FFFF and of the last 512 code points become code points of
// their own at the end of Unicode, and the three columns are parted by one more. So a searched text's own
// index form is found in a task's exactly when the matcher above finds the text in one of its columns.
// Raised whenever the fold or the index form changes what a text becomes: an index made by another
// version is rebuilt.
inline constexpr int SEARCH_FOLD_VERSION = 1;
// The SQL function giving the index form of (title, sender, description); a NULL counts as empty.
inline constexpr char SEARCH_INDEX_TEXT_FUNCTION[] = "vantorel_index_text";
// The characters of a searched text's index form the index needs to look it up: fewer match too much.
inline constexpr int SEARCH_INDEX_MIN_LENGTH = 3;
// The index form of a searched text, for a phrase of the index; empty when the index cannot answer it
// exactly: fewer than SEARCH_INDEX_MIN_LENGTH characters once folded, an unpaired surrogate, or a
// character that the form reserves for itself. The matcher answers those.
QByteArray search_index_needle(const QString& text);
// The index form of the three columns as SQLite holds them (UTF-8 bytes, null for NULL).
QByteArray search_index_text(const QByteArray& title, const QByteArray& sender, const QByteArray& description);

// The C++ fold, the same as the SQL function's.
QString fold_search_text(const QString& text);
// Registers the SQL functions on one connection; false when SQLite refused them. `cancel` is where
// the connection's owner keeps its current cancellation flag (a null flag: never cancelled); it must
// outlive the connection.
bool register_search_functions(sqlite3* db, const std::atomic<bool>* const* cancel = nullptr);
