#include "app/text_fold.h"

#include <sqlite3.h>

namespace {

void fold_function(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    sqlite3_result_text(context, text, sqlite3_value_bytes(argv[0]), SQLITE_TRANSIENT);
}

} // namespace

QString fold_search_text(const QString& text)
{
    return text;
}

bool register_search_functions(sqlite3* db)
{
    return sqlite3_create_function_v2(db, SEARCH_FOLD_FUNCTION, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      fold_function, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}
