#pragma once

#include <QString>

struct sqlite3;

// Search compares texts in one folded form, so that a word is found however its Persian letters were
// typed: Arabic yeh and alef maksura read as Persian yeh, Arabic kaf as keheh, Persian and
// Arabic-Indic digits as ASCII digits, and the zero-width non-joiner, the kashida and the vowel marks
// are left out. Stored text is never changed; only the two sides of a comparison are folded.

// The SQL function folding one text argument (NULL stays NULL), registered on every store connection.
inline constexpr char SEARCH_FOLD_FUNCTION[] = "vantorel_fold";

// The C++ fold, the same as the SQL function's.
QString fold_search_text(const QString& text);
// Registers the SQL function on one connection; false when SQLite refused it.
bool register_search_functions(sqlite3* db);
