#include "app/store/text_fold.h"

#include <QByteArray>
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

// A matcher's answer as the SQL function's result: 1 or 0, or the error that ends the statement.
void set_match_result(sqlite3_context* context, int result)
{
    if (result == SQLITE_NOMEM)
        sqlite3_result_error_nomem(context);
    else if (result == SQLITE_INTERRUPT)
        sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    else
        sqlite3_result_int(context, result);
}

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
    set_match_result(context, result);
}

bool cancel_is_set(const std::atomic<bool>* const* cancel)
{
    return cancel && *cancel && (*cancel)->load(std::memory_order_relaxed);
}

// What SQLite's LIKE keeps of a lead byte before the continuation bytes that follow it.
constexpr unsigned char UTF8_LEAD_BITS[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, //
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, //
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, //
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00, //
};

// One character of s[*at..n), read as SQLite's LIKE reads one, so that "_" takes what LIKE took: a
// lead byte with every continuation byte after it, a stray continuation byte alone, and U+FFFD for
// what decodes to an overlong form, a surrogate, U+FFFE or U+FFFF.
char32_t read_like_char(const unsigned char* s, std::size_t n, std::size_t* at)
{
    char32_t c = s[(*at)++];
    if (c >= 0xC0) {
        c = UTF8_LEAD_BITS[c - 0xC0];
        while (*at < n && (s[*at] & 0xC0) == 0x80)
            c = (c << 6) + (s[(*at)++] & 0x3F);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
            c = 0xFFFD;
    }
    return c;
}

constexpr char32_t like_lower(char32_t c)
{
    return c < 0x80 ? ascii_lower(static_cast<unsigned char>(c)) : c;
}

// A LIKE pattern as a list of what each place takes, made once per statement like the needle; with
// the buffer that holds one row's folded text, kept for the next row.
struct LikePattern {
    enum class Kind : unsigned char { Letter, AnyOne, AnyRun };
    struct Item {
        Kind kind;
        char32_t letter; // in ASCII lower case
    };

    std::vector<Item> items;
    bool folded = false;
    std::vector<unsigned char> text;

    LikePattern(sqlite3_value* value, bool fold)
        : folded(fold)
    {
        const auto* s = static_cast<const unsigned char*>(sqlite3_value_text(value));
        const auto n = std::size_t(sqlite3_value_bytes(value));
        std::vector<unsigned char> bytes;
        if (s && fold) {
            bytes.reserve(n);
            fold_utf8(s, n, [&bytes](unsigned char byte) {
                bytes.push_back(byte);
                return true;
            });
        } else if (s) {
            bytes.assign(s, s + n);
        }
        for (std::size_t at = 0; at < bytes.size();) {
            const char32_t c = read_like_char(bytes.data(), bytes.size(), &at);
            if (c == U'%') {
                // A run of "%" takes no more than one does.
                if (items.empty() || items.back().kind != Kind::AnyRun)
                    items.push_back({ Kind::AnyRun, 0 });
            } else if (c == U'_') {
                items.push_back({ Kind::AnyOne, 0 });
            } else {
                items.push_back({ Kind::Letter, like_lower(c) });
            }
        }
    }
};

void delete_like_pattern(void* pattern)
{
    delete static_cast<LikePattern*>(pattern);
}

// The folded form of s[0..n) into *out; false once the flag is set.
bool fold_into(
    std::vector<unsigned char>* out, const unsigned char* s, std::size_t n, const std::atomic<bool>* const* cancel)
{
    // Written in place rather than appended: only ligatures make the folded text longer.
    out->resize(std::max(n, std::size_t(64)));
    std::size_t size = 0;
    std::size_t until_check = CANCEL_CHECK_BYTES;
    const bool done = fold_utf8(s, n, [&](unsigned char byte) {
        if (--until_check == 0) {
            until_check = CANCEL_CHECK_BYTES;
            if (cancel_is_set(cancel))
                return false;
        }
        if (size == out->size())
            out->resize(size * 2);
        (*out)[size++] = byte;
        return true;
    });
    out->resize(size);
    return done;
}

// 1 when s[0..n) matches the whole pattern, 0 when not; SQLITE_INTERRUPT once the flag is set. Each
// "%" first takes as little as it can; on a mismatch only the last "%" seen takes one character more
// and the match goes on from there, since whatever an earlier "%" could take instead, the last one
// can take as well. So the text is read from each place at most once per character of the pattern:
// no backtracking whose cost multiplies with each "%".
int like(const LikePattern& pattern, const unsigned char* s, std::size_t n, const std::atomic<bool>* const* cancel)
{
    using Kind = LikePattern::Kind;
    const std::vector<LikePattern::Item>& items = pattern.items;
    const std::size_t m = items.size();
    constexpr std::size_t NO_RUN = std::size_t(-1);
    std::size_t p = 0;
    std::size_t t = 0;
    // Where the pattern goes on after the last "%" seen, and where in the text that try began.
    std::size_t run_p = NO_RUN;
    std::size_t run_t = 0;
    std::size_t read = 0;
    for (;;) {
        if (p < m && items[p].kind == Kind::AnyRun) {
            if (++p == m)
                return 1;
            run_p = p;
            run_t = t;
            continue;
        }
        if (t == n)
            break;
        std::size_t next = t;
        const char32_t c = read_like_char(s, n, &next);
        read += next - t;
        if (read >= CANCEL_CHECK_BYTES) {
            read = 0;
            if (cancel_is_set(cancel))
                return SQLITE_INTERRUPT;
        }
        if (p < m && (items[p].kind == Kind::AnyOne || items[p].letter == like_lower(c))) {
            ++p;
            t = next;
            continue;
        }
        if (run_p == NO_RUN)
            return 0;
        if (p == run_p) {
            // Nothing matched since the "%" took its last character: it takes this one too.
            run_t = next;
            t = next;
            continue;
        }
        p = run_p;
        read_like_char(s, n, &run_t);
        t = run_t;
    }
    return p == m ? 1 : 0;
}

void like_function(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const bool fold = sqlite3_value_int(args[2]) != 0;
    const auto* cancel = static_cast<const std::atomic<bool>* const*>(sqlite3_user_data(context));
    int result = SQLITE_NOMEM;
    try {
        // Made on the first row and handed to SQLite once this call is done with it, as the needle is.
        std::unique_ptr<LikePattern> made;
        auto* pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(context, 1));
        if (!pattern || pattern->folded != fold) {
            made = std::make_unique<LikePattern>(args[1], fold);
            pattern = made.get();
        }
        const auto* s = static_cast<const unsigned char*>(sqlite3_value_text(args[0]));
        const auto n = std::size_t(sqlite3_value_bytes(args[0]));
        if (!s && n > 0)
            result = SQLITE_NOMEM;
        else if (!fold)
            result = like(*pattern, s, n, cancel);
        else if (!fold_into(&pattern->text, s, n, cancel))
            result = SQLITE_INTERRUPT;
        else
            result = like(*pattern, pattern->text.data(), pattern->text.size(), cancel);
        if (made)
            sqlite3_set_auxdata(context, 1, made.release(), &delete_like_pattern);
    } catch (const std::bad_alloc&) {
        result = SQLITE_NOMEM;
    }
    set_match_result(context, result);
}

// The index form's own code points: U+10FE00 stands for a NUL, U+10FE01 parts two columns, and
// U+10FE80 + (b - 0x80) stands for a byte b that is not part of a character kept as it is.
constexpr char32_t INDEX_RESERVED_FIRST = 0x10FE00;
constexpr char32_t INDEX_NUL = INDEX_RESERVED_FIRST;
constexpr char32_t INDEX_COLUMN_BREAK = INDEX_RESERVED_FIRST + 1;

void append_utf8_4(QByteArray* out, char32_t c)
{
    out->append(char(0xF0 | (c >> 18)));
    out->append(char(0x80 | ((c >> 12) & 0x3F)));
    out->append(char(0x80 | ((c >> 6) & 0x3F)));
    out->append(char(0x80 | (c & 0x3F)));
}

// The well-formed UTF-8 character at s[i..n), or 0 bytes when there is none: a lead byte with exactly
// its continuation bytes, no longer than needed, no surrogate, nothing beyond U+10FFFF.
std::size_t well_formed_at(const unsigned char* s, std::size_t n, std::size_t i, char32_t* c)
{
    const unsigned char b = s[i];
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        value = b & 0x1F;
        least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        value = b & 0x0F;
        least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        value = b & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > n)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | char32_t(s[i + k] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *c = value;
    return length;
}

// Characters the index form never keeps as they are: a tokenizer reads U+FFFE and U+FFFF as U+FFFD,
// and the last code points are the form's own.
constexpr bool index_keeps(char32_t c)
{
    return c != 0xFFFE && c != 0xFFFF && c < INDEX_RESERVED_FIRST;
}

// Appends the index form of a folded, lower-cased text; counts its characters into *characters.
void append_index_form(QByteArray* out, const unsigned char* s, std::size_t n, std::size_t* characters = nullptr)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++count) {
        if (s[i] == 0) {
            append_utf8_4(out, INDEX_NUL);
            ++i;
            continue;
        }
        if (s[i] < 0x80) {
            out->append(char(s[i]));
            ++i;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = well_formed_at(s, n, i, &c);
        if (length > 0 && index_keeps(c)) {
            out->append(reinterpret_cast<const char*>(s + i), qsizetype(length));
            i += length;
        } else {
            append_utf8_4(out, INDEX_RESERVED_FIRST + s[i]);
            ++i;
        }
    }
    if (characters)
        *characters = count;
}

// The folded text in ASCII lower case, as the matcher reads it.
std::vector<unsigned char> folded_lower(const unsigned char* s, std::size_t n)
{
    std::vector<unsigned char> folded;
    folded.reserve(n);
    if (s) {
        fold_utf8(s, n, [&folded](unsigned char byte) {
            folded.push_back(ascii_lower(byte));
            return true;
        });
    }
    return folded;
}

void append_column_form(QByteArray* out, const unsigned char* s, std::size_t n)
{
    const std::vector<unsigned char> folded = folded_lower(s, n);
    append_index_form(out, folded.data(), folded.size());
}

void index_text_function(sqlite3_context* context, int, sqlite3_value** args)
{
    try {
        QByteArray out;
        for (int column = 0; column < 3; ++column) {
            if (column > 0)
                append_utf8_4(&out, INDEX_COLUMN_BREAK);
            if (sqlite3_value_type(args[column]) == SQLITE_NULL)
                continue;
            const auto* s = static_cast<const unsigned char*>(sqlite3_value_text(args[column]));
            const auto n = std::size_t(sqlite3_value_bytes(args[column]));
            if (!s && n > 0) {
                sqlite3_result_error_nomem(context);
                return;
            }
            append_column_form(&out, s, n);
        }
        sqlite3_result_text64(context, out.constData(), sqlite3_uint64(out.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

} // namespace

QByteArray search_index_needle(const QString& text)
{
    // An unpaired surrogate reaches SQLite's UTF-8 as bytes that Qt's conversion would not give.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return {};
    }
    const QByteArray utf8 = text.toUtf8();
    const std::vector<unsigned char> folded
        = folded_lower(reinterpret_cast<const unsigned char*>(utf8.constData()), std::size_t(utf8.size()));
    for (std::size_t i = 0; i < folded.size();) {
        char32_t c = 0;
        const std::size_t length = folded[i] < 0x80 ? 1 : well_formed_at(folded.data(), folded.size(), i, &c);
        if (length == 0 || (length > 1 && !index_keeps(c)))
            return {};
        i += length;
    }
    QByteArray needle;
    std::size_t characters = 0;
    append_index_form(&needle, folded.data(), folded.size(), &characters);
    if (characters < std::size_t(SEARCH_INDEX_MIN_LENGTH))
        return {};
    return needle;
}

QByteArray search_index_text(const QByteArray& title, const QByteArray& sender, const QByteArray& description)
{
    QByteArray out;
    const QByteArray* columns[] = { &title, &sender, &description };
    for (const QByteArray* column : columns) {
        if (column != columns[0])
            append_utf8_4(&out, INDEX_COLUMN_BREAK);
        append_column_form(
            &out, reinterpret_cast<const unsigned char*>(column->constData()), std::size_t(column->size()));
    }
    return out;
}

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
        == SQLITE_OK
        && sqlite3_create_function_v2(db, SEARCH_LIKE_FUNCTION, 3, SQLITE_UTF8,
               const_cast<const std::atomic<bool>**>(cancel), &like_function, nullptr, nullptr, nullptr)
        == SQLITE_OK
        && sqlite3_create_function_v2(db, SEARCH_INDEX_TEXT_FUNCTION, 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
               &index_text_function, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}
