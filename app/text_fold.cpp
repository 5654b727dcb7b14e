#include "app/text_fold.h"

#include <QChar>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <vector>

namespace
{

constexpr char32_t DROPPED = 0xFFFFFFFF;

// What one code point outside the presentation forms becomes in the folded form: itself, another
// code point, or DROPPED.
constexpr char32_t fold_code_point(char32_t c)
{
    switch (c) {
    case 0x064A: // Arabic yeh
    case 0x0649: // alef maksura
        return 0x06CC; // Persian yeh
    case 0x0643: // Arabic kaf
        return 0x06A9; // keheh
    case 0x06C0: // heh with yeh above: heh and the hamza above, which is dropped like every vowel mark
        return 0x0647;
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

// The Arabic presentation forms: contextual shapes and ligatures that some keyboards, PDF copies and
// old encodings produce instead of the letters.
constexpr char32_t FORMS_A_FIRST = 0xFB50;
constexpr char32_t FORMS_A_LAST = 0xFDFF;
constexpr char32_t FORMS_B_FIRST = 0xFE70;
constexpr char32_t FORMS_B_LAST = 0xFEFF;
constexpr std::size_t FORMS_A_COUNT = FORMS_A_LAST - FORMS_A_FIRST + 1;
constexpr std::size_t FORMS_COUNT = FORMS_A_COUNT + (FORMS_B_LAST - FORMS_B_FIRST + 1);

constexpr bool is_presentation_form(char32_t c)
{
    return (c >= FORMS_A_FIRST && c <= FORMS_A_LAST) || (c >= FORMS_B_FIRST && c <= FORMS_B_LAST);
}

void append_utf8(QByteArray* out, char32_t c)
{
    if (c < 0x80) {
        out->append(char(c));
    } else if (c < 0x800) {
        out->append(char(0xC0 | (c >> 6)));
        out->append(char(0x80 | (c & 0x3F)));
    } else {
        out->append(char(0xE0 | (c >> 12)));
        out->append(char(0x80 | ((c >> 6) & 0x3F)));
        out->append(char(0x80 | (c & 0x3F)));
    }
}

// A presentation form's compatibility decomposition, folded: one ligature can stand for a whole
// phrase, so the folded text of one of them may be longer than the form itself.
struct FoldedForm {
    bool changed = false;
    QString utf16;
    QByteArray utf8;
};

using FormTable = std::array<FoldedForm, FORMS_COUNT>;

FormTable build_form_table()
{
    FormTable table;
    auto fill = [&table](char32_t first, char32_t last, std::size_t offset) {
        for (char32_t c = first; c <= last; ++c) {
            const QChar form { char16_t(c) };
            if (form.decompositionTag() == QChar::NoDecomposition)
                continue;
            FoldedForm& entry = table[offset + (c - first)];
            entry.changed = true;
            const QString decomposition = form.decomposition();
            for (const QChar part : decomposition) {
                const char32_t folded = fold_code_point(part.unicode());
                if (folded == DROPPED)
                    continue;
                entry.utf16.append(QChar(char16_t(folded)));
                append_utf8(&entry.utf8, folded);
            }
        }
    };
    fill(FORMS_A_FIRST, FORMS_A_LAST, 0);
    fill(FORMS_B_FIRST, FORMS_B_LAST, FORMS_A_COUNT);
    return table;
}

const FoldedForm& folded_form(char32_t c)
{
    static const FormTable table = build_form_table();
    return table[c <= FORMS_A_LAST ? c - FORMS_A_FIRST : FORMS_A_COUNT + (c - FORMS_B_FIRST)];
}

// Feeds the folded UTF-8 form of s[0..n) to `emit`, a byte at a time. Every code point the fold
// changes lies in U+0600..U+06FF (two bytes D8..DB xx), is U+200C (E2 80 8C), or is a presentation
// form (three bytes EF xx xx). Anything else passes through byte for byte, so malformed UTF-8 and
// NUL stay as they were. `emit` returns false to stop early; so does this, then.
template <typename Emit> bool fold_utf8(const unsigned char* s, std::size_t n, Emit&& emit)
{
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b >= 0xD8 && b <= 0xDB && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            const char32_t folded = fold_code_point((char32_t(b & 0x1F) << 6) | char32_t(s[i + 1] & 0x3F));
            if (folded < 0x80) {
                if (!emit(static_cast<unsigned char>(folded)))
                    return false;
            } else if (folded != DROPPED) {
                if (!emit(static_cast<unsigned char>(0xC0 | (folded >> 6)))
                    || !emit(static_cast<unsigned char>(0x80 | (folded & 0x3F))))
                    return false;
            }
            i += 2;
        } else if (b == 0xE2 && i + 2 < n && s[i + 1] == 0x80 && s[i + 2] == 0x8C) {
            i += 3;
        } else if (b == 0xEF && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80
            && is_presentation_form(
                (char32_t(b & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | char32_t(s[i + 2] & 0x3F))) {
            const FoldedForm& form = folded_form(
                (char32_t(b & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | char32_t(s[i + 2] & 0x3F));
            if (form.changed) {
                for (const char byte : form.utf8) {
                    if (!emit(static_cast<unsigned char>(byte)))
                        return false;
                }
            } else {
                for (int k = 0; k < 3; ++k) {
                    if (!emit(s[i + std::size_t(k)]))
                        return false;
                }
            }
            i += 3;
        } else {
            if (!emit(b))
                return false;
            ++i;
        }
    }
    return true;
}

// A byte buffer in SQLite's own memory, handed to the result without a copy.
struct SqliteBuffer {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;

    bool reserve(std::size_t wanted)
    {
        if (wanted <= capacity)
            return true;
        const std::size_t grown = std::max(wanted, capacity * 2);
        auto* bigger = static_cast<unsigned char*>(sqlite3_realloc64(data, sqlite3_uint64(grown)));
        if (!bigger)
            return false;
        data = bigger;
        capacity = grown;
        return true;
    }
};

void fold_function(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* s = static_cast<const unsigned char*>(sqlite3_value_text(args[0]));
    const auto n = std::size_t(sqlite3_value_bytes(args[0]));
    SqliteBuffer out;
    // The folded text is mostly no longer than the text; only ligatures make it grow.
    bool ok = s && out.reserve(n + 1);
    ok = ok && fold_utf8(s, n, [&out](unsigned char byte) {
        if (out.size == out.capacity && !out.reserve(out.size + 1))
            return false;
        out.data[out.size++] = byte;
        return true;
    });
    if (!ok) {
        sqlite3_free(out.data);
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_text64(
        context, reinterpret_cast<const char*>(out.data), sqlite3_uint64(out.size), sqlite3_free, SQLITE_UTF8);
}

constexpr unsigned char ascii_lower(unsigned char b)
{
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

// The searched text, folded and in ASCII lower case, with its Knuth-Morris-Pratt failure table, made
// once per statement: the text is a bound value, so SQLite keeps it beside the statement.
struct Needle {
    std::vector<unsigned char> bytes;
    std::vector<std::size_t> fallback;

    explicit Needle(sqlite3_value* value)
    {
        const auto* s = static_cast<const unsigned char*>(sqlite3_value_text(value));
        const auto n = std::size_t(sqlite3_value_bytes(value));
        if (s) {
            bytes.reserve(n);
            fold_utf8(s, n, [this](unsigned char byte) {
                bytes.push_back(ascii_lower(byte));
                return true;
            });
        }
        fallback.assign(bytes.size(), 0);
        std::size_t k = 0;
        for (std::size_t i = 1; i < bytes.size(); ++i) {
            while (k > 0 && bytes[i] != bytes[k])
                k = fallback[k - 1];
            if (bytes[i] == bytes[k])
                ++k;
            fallback[i] = k;
        }
    }
};

void delete_needle(void* needle)
{
    delete static_cast<Needle*>(needle);
}

// Bytes of a text between two looks at the cancellation flag: a few microseconds of work.
constexpr std::size_t CANCEL_CHECK_BYTES = 1 << 16;

// 1 when the folded text holds the needle, 0 when not; SQLITE_INTERRUPT once the flag is set,
// SQLITE_NOMEM when the text could not be had.
int contains(const Needle* needle, sqlite3_value* text, const std::atomic<bool>* const* cancel)
{
    const auto* s = static_cast<const unsigned char*>(sqlite3_value_text(text));
    const auto n = std::size_t(sqlite3_value_bytes(text));
    if (!s && n > 0)
        return SQLITE_NOMEM;
    const std::vector<unsigned char>& pattern = needle->bytes;
    if (pattern.empty())
        return 1;
    bool found = false;
    bool cancelled = false;
    std::size_t matched = 0;
    std::size_t until_check = CANCEL_CHECK_BYTES;
    fold_utf8(s, n, [&](unsigned char byte) {
        if (--until_check == 0) {
            until_check = CANCEL_CHECK_BYTES;
            if (cancel && *cancel && (*cancel)->load(std::memory_order_relaxed)) {
                cancelled = true;
                return false;
            }
        }
        byte = ascii_lower(byte);
        while (matched > 0 && byte != pattern[matched])
            matched = needle->fallback[matched - 1];
        if (byte == pattern[matched])
            ++matched;
        if (matched == pattern.size()) {
            found = true;
            return false;
        }
        return true;
    });
    if (cancelled)
        return SQLITE_INTERRUPT;
    return found ? 1 : 0;
}

void contains_function(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // Made on the first row; handed to SQLite only once this call is done with it, since SQLite
    // may delete it inside sqlite3_set_auxdata().
    std::unique_ptr<Needle> made;
    auto* needle = static_cast<Needle*>(sqlite3_get_auxdata(context, 1));
    if (!needle) {
        made.reset(new (std::nothrow) Needle(args[1]));
        if (!made) {
            sqlite3_result_error_nomem(context);
            return;
        }
        needle = made.get();
    }
    const int result
        = contains(needle, args[0], static_cast<const std::atomic<bool>* const*>(sqlite3_user_data(context)));
    if (made)
        sqlite3_set_auxdata(context, 1, made.release(), &delete_needle);
    if (result == SQLITE_NOMEM)
        sqlite3_result_error_nomem(context);
    else if (result == SQLITE_INTERRUPT)
        sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    else
        sqlite3_result_int(context, result);
}

} // namespace

QString fold_search_text(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Every code point the fold touches is in the Basic Multilingual Plane; surrogates, paired or
    // not, pass through unchanged.
    for (const QChar ch : text) {
        const char32_t c = ch.unicode();
        if (is_presentation_form(c)) {
            const FoldedForm& form = folded_form(c);
            if (form.changed)
                out.append(form.utf16);
            else
                out.append(ch);
            continue;
        }
        const char32_t folded = fold_code_point(c);
        if (folded != DROPPED)
            out.append(QChar(char16_t(folded)));
    }
    return out;
}

bool register_search_functions(sqlite3* db, const std::atomic<bool>* const* cancel)
{
    return sqlite3_create_function_v2(db, SEARCH_FOLD_FUNCTION, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
               &fold_function, nullptr, nullptr, nullptr)
        == SQLITE_OK
        && sqlite3_create_function_v2(db, SEARCH_CONTAINS_FUNCTION, 2, SQLITE_UTF8,
               const_cast<const std::atomic<bool>**>(cancel), &contains_function, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}
