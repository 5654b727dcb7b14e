#pragma once

#include <QString>

struct sqlite3;

// The SQL function that folds a column for the search.
inline constexpr char SEARCH_FOLD_FUNCTION[] = "vantorel_fold";

// The fold applied to a typed search text.
QString fold_search_text(const QString& text);
// Registers SEARCH_FOLD_FUNCTION on one connection.
bool register_search_functions(sqlite3* db);
