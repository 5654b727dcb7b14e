#include "app/text_fold.h"

#include <sqlite3.h>

#include <string>

namespace {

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

// Every code point the fold changes lies in U+0600..U+06FF or is U+200C: in UTF-8 the former start
// with the bytes D8..DB, the latter with E2 80 8C. Anything else passes through byte for byte, so
// malformed UTF-8 stays as it was too.
bool may_change(const unsigned char* s, int n)
{
    for (int i = 0; i < n; ++i) {
        if ((s[i] >= 0xD8 && s[i] <= 0xDB) || s[i] == 0xE2)
            return true;
    }
    return false;
}

void append_utf8(std::string* out, char32_t c)
{
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

void fold_function(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* s = static_cast<const unsigned char*>(sqlite3_value_text(args[0]));
    const int n = sqlite3_value_bytes(args[0]);
    if (!s) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (!may_change(s, n)) {
        sqlite3_result_text(context, reinterpret_cast<const char*>(s), n, SQLITE_TRANSIENT);
        return;
    }
    std::string out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b >= 0xD8 && b <= 0xDB && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            const char32_t c = (char32_t(b & 0x1F) << 6) | char32_t(s[i + 1] & 0x3F);
            const char32_t folded = fold_code_point(c);
            if (folded != DROPPED)
                append_utf8(&out, folded);
            i += 2;
        } else if (b == 0xE2 && i + 2 < n && s[i + 1] == 0x80 && s[i + 2] == 0x8C) {
            i += 3;
        } else {
            out.push_back(char(b));
            ++i;
        }
    }
    sqlite3_result_text(context, out.data(), int(out.size()), SQLITE_TRANSIENT);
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
