#include "app/text_fold.h"

#include <sqlite3.h>

namespace
{

constexpr char32_t DROPPED = 0xFFFFFFFF;

// What one code point becomes in the folded form: itself, another code point, or DROPPED.
constexpr char32_t fold_code_point(char32_t c)
{
    switch (c) {
    case 0x064A: // Arabic yeh
    case 0x0649: // alef maksura
        return 0x06CC; // Persian yeh
    case 0x0643: // Arabic kaf
        return 0x06A9; // keheh
    case 0x0640: // kashida
    case 0x0670: // superscript alef
    case 0x200C: // zero-width non-joiner
        return DROPPED;
    default:
        break;
    }
    if (c >= 0x06F0 && c <= 0x06F9)
        return U'0' + (c - 0x06F0);
    if (c >= 0x0660 && c <= 0x0669)
        return U'0' + (c - 0x0660);
    if (c >= 0x064B && c <= 0x065F)
        return DROPPED;
    return c;
}

// Every code point the fold changes lies in U+0600..U+06FF, two bytes D8..DB xx in UTF-8, or is
// U+200C, the bytes E2 80 8C. Anything else passes through byte for byte, so malformed UTF-8 stays as
// it was too. A folded text is never longer than the text, so one buffer of its size holds it.
void fold_function(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* s = static_cast<const unsigned char*>(sqlite3_value_text(args[0]));
    const int n = sqlite3_value_bytes(args[0]);
    auto* out = s ? static_cast<unsigned char*>(sqlite3_malloc64(sqlite3_uint64(n) + 1)) : nullptr;
    if (!out) {
        sqlite3_result_error_nomem(context);
        return;
    }
    int length = 0;
    for (int i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b >= 0xD8 && b <= 0xDB && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            const char32_t folded = fold_code_point((char32_t(b & 0x1F) << 6) | char32_t(s[i + 1] & 0x3F));
            if (folded < 0x80) {
                out[length++] = static_cast<unsigned char>(folded);
            } else if (folded != DROPPED) {
                out[length++] = static_cast<unsigned char>(0xC0 | (folded >> 6));
                out[length++] = static_cast<unsigned char>(0x80 | (folded & 0x3F));
            }
            i += 2;
        } else if (b == 0xE2 && i + 2 < n && s[i + 1] == 0x80 && s[i + 2] == 0x8C) {
            i += 3;
        } else {
            out[length++] = b;
            ++i;
        }
    }
    sqlite3_result_text64(
        context, reinterpret_cast<const char*>(out), sqlite3_uint64(length), sqlite3_free, SQLITE_UTF8);
}

} // namespace

QString fold_search_text(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Every code point the fold touches is in the Basic Multilingual Plane; surrogates, paired or
    // not, pass through unchanged.
    for (const QChar ch : text) {
        const char32_t folded = fold_code_point(ch.unicode());
        if (folded != DROPPED)
            out.append(QChar(char16_t(folded)));
    }
    return out;
}

bool register_search_functions(sqlite3* db)
{
    return sqlite3_create_function_v2(db, SEARCH_FOLD_FUNCTION, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
               &fold_function, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}
