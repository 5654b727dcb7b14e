/*
 * Rewrites a finished PDF so that text objects drawn in a marker colour carry their cluster's
 * text. mark_clusters finds the objects through the cross-reference table, unpacks each page's
 * content, and lets mark_content put the spans in, with one Cursor carried through all pages so
 * that the clusters are used up in drawing order. Changed contents are packed again under their
 * old object numbers, and the table is written anew because the offsets have moved. The caller's
 * bytes are replaced in the last step only, so a failure on the way leaves them as they were.
 */
#include "views/pdf_text_layer.h"

#include <QList>
#include <QMap>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace pdf_text_layer
{

namespace
{

// One object of the file, `from` its first byte and `to` the first byte after it.
struct Object {
    qsizetype number = 0;
    qsizetype from = 0;
    // Known only once the objects are sorted by place, since the table gives starts and no ends.
    qsizetype to = 0;
};

// Places are byte offsets into the file. `entries` is one more than the highest number the table
// covers: a section "0 14" covers objects 0 to 13 and gives 14.
struct Layout {
    QList<Object> objects;
    qsizetype entries = 0;
    qsizetype xref = 0;
    qsizetype trailer = 0;
    qsizetype startxref = 0;
};

// Where each object stands, from the cross-reference table Qt writes at the end of the file.
bool read_layout(const QByteArray& pdf, Layout* layout)
{
    layout->startxref = pdf.lastIndexOf("startxref");
    if (layout->startxref < 0)
        return false;
    const QByteArray after = pdf.mid(layout->startxref + 9, 32).simplified();
    bool ok = false;
    layout->xref = after.split(' ').value(0).toLongLong(&ok);
    if (!ok || layout->xref <= 0 || layout->xref >= layout->startxref || !pdf.mid(layout->xref, 4).startsWith("xref"))
        return false;
    layout->trailer = pdf.indexOf("trailer", layout->xref);
    if (layout->trailer < 0 || layout->trailer > layout->startxref)
        return false;
    const QList<QByteArray> tokens
        = pdf.mid(layout->xref + 4, layout->trailer - layout->xref - 4).simplified().split(' ');
    // Each section is a first number and a count, then three words for each entry. A section "0 3"
    // at word 0 takes words 0 to 10, and the next begins at word 11.
    for (qsizetype i = 0; i + 1 < tokens.size();) {
        const qsizetype first = tokens[i].toLongLong(&ok);
        const qsizetype count = ok ? tokens[i + 1].toLongLong(&ok) : 0;
        if (!ok || count < 0 || i + 2 + 3 * count > tokens.size())
            return false;
        i += 2;
        for (qsizetype n = 0; n < count; ++n, i += 3) {
            // Free entries have no object in the file to copy, but still count towards `entries`.
            if (tokens[i + 2] != "n")
                continue;
            const qsizetype offset = tokens[i].toLongLong(&ok);
            // Objects must stand before the table, because the last one is taken to end where the
            // table begins.
            if (!ok || offset <= 0 || offset >= layout->xref)
                return false;
            layout->objects.push_back({ first + n, offset, 0 });
        }
        layout->entries = std::max(layout->entries, first + count);
    }
    // The table goes by number, not by place. Sorting by place gives each object its end, the
    // start of the next, and later gives the pages in file order.
    std::sort(layout->objects.begin(), layout->objects.end(),
        [](const Object& a, const Object& b) { return a.from < b.from; });
    for (qsizetype i = 0; i < layout->objects.size(); ++i) {
        Object& object = layout->objects[i];
        object.to = i + 1 < layout->objects.size() ? layout->objects[i + 1].from : layout->xref;
        // An offset that does not lead to its own object's header fails here, before any bytes are
        // cut out by it.
        if (!pdf.mid(object.from, 32).startsWith(QByteArray::number(object.number) + " 0 obj"))
            return false;
    }
    return !layout->objects.isEmpty();
}

// The number after `key` in `text` ("/Contents 12 0 R" gives 12), or -1.
qsizetype number_after(const QByteArray& text, const QByteArray& key)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return -1;
    bool ok = false;
    const qsizetype number = text.mid(at + key.size(), 24).simplified().split(' ').value(0).toLongLong(&ok);
    return ok ? number : -1;
}

// A stream object's data, undone from its filter; none when it is not a stream Qt writes.
struct Stream {
    QByteArray head;
    QByteArray data;
};

bool read_stream(const QByteArray& object, const QMap<qsizetype, QByteArray>& by_number, Stream* stream)
{
    const qsizetype dictionary_end = object.indexOf(">>");
    const qsizetype start = object.indexOf("stream\n");
    // This also catches a missing "stream", whose index is -1.
    if (dictionary_end < 0 || start < dictionary_end)
        return false;
    const QByteArray dictionary = object.left(dictionary_end);
    qsizetype length = -1;
    const qsizetype at = dictionary.indexOf("/Length ");
    if (at >= 0) {
        const QList<QByteArray> words = dictionary.mid(at + 8, 32).simplified().split(' ');
        bool ok = false;
        length = words.value(0).toLongLong(&ok);
        // "/Length 13 0 R" gives the words 13, 0 and R: the 13 is then an object's number, not a
        // length.
        if (ok && words.value(2) == "R") {
            // An indirect length: "13 0 obj\n414\nendobj".
            const QByteArray holder = by_number.value(length);
            length = holder.isEmpty() ? -1 : number_after(holder, " 0 obj");
        } else if (!ok) {
            length = -1;
        }
    }
    // The length must fit within the object, or the data would be cut short without notice.
    if (length < 0 || start + 7 + length > object.size())
        return false;
    stream->head = dictionary;
    const QByteArray raw = object.mid(start + 7, length);
    if (!dictionary.contains("/FlateDecode")) {
        stream->data = raw;
        return true;
    }
    // qUncompress reads the size to expect from four bytes in front, and grows its buffer when the
    // data holds more.
    QByteArray framed(4, '\0');
    // The size is only a first guess: 414 packed bytes give 414 * 4 + 64 = 1720. The cap keeps it
    // within four bytes.
    qToBigEndian<quint32>(quint32(std::min<qsizetype>(raw.size() * 4 + 64, 1 << 30)), framed.data());
    stream->data = qUncompress(framed + raw);
    // An empty result from data that was not empty means that the unpacking failed.
    return !stream->data.isEmpty() || raw.isEmpty();
}

// The text is written as UTF-16 in hex after the byte order mark FEFF, so a letter beyond U+FFFF
// takes its two surrogates: U+1F600 gives FEFFD83DDE00. An empty text gives FEFF alone.
QByteArray span(const QString& text)
{
    QByteArray hex("FEFF");
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return "/Span <</ActualText <" + hex + ">>> BDC\n";
}

// The marker an "r g b scn" line sets, or -1 for any other colour.
int marker_of(const QByteArray& line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() < 4 || words.last() != "scn")
        return -1;
    int levels[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const double scaled = words[words.size() - 4 + i].toDouble(&ok) * 255;
        const long level = std::lround(scaled);
        // The file holds decimals of 0 to 1, so a level comes back slightly off: 0.00784 * 255 is
        // 1.9992, taken as 2. A colour further than 0.01 from a whole level is not a marker.
        if (!ok || std::abs(scaled - double(level)) > 0.01)
            return -1;
        levels[i] = int(level);
    }
    const auto [red, green, blue] = levels;
    // Red starts at 1, which keeps plain black, 0 0 0, from being read as a marker.
    if (red < 1 || red > 4 || green < 0 || green > 3 || blue < 0 || blue > 3)
        return -1;
    // The reverse of marker(): levels 2, 1, 2 give 1 + 4 + 32 = 37.
    return (red - 1) | (green << 2) | (blue << 4);
}

// Which cluster the document's text objects have reached, across its pages.
struct Cursor {
    qsizetype next = 0;
    int last_marker = -1;
    // Whether the text object just before was in a marker colour. Ordinary text in between clears
    // it, so the same colour after that counts as a new cluster.
    bool last_marked = false;
};

// The page's content with each marked text object in its span; unchanged when it has none.
QByteArray mark_content(const QByteArray& content, const QStringList& texts, Cursor* cursor, bool* changed)
{
    QByteArray out;
    out.reserve(content.size() + content.size() / 8);
    // The colour stays in force from one text object to the next, but each page starts with none
    // known.
    int colour = -1;
    bool in_span = false;
    int inner_spans = 0;
    for (qsizetype at = 0; at < content.size();) {
        qsizetype end = content.indexOf('\n', at);
        end = end < 0 ? content.size() : end + 1;
        const QByteArray line = content.mid(at, end - at);
        const QByteArray word = line.trimmed();
        if (word == "BT") {
            if (colour >= 0) {
                QString text;
                bool placed = false;
                if (cursor->last_marked && colour == cursor->last_marker) {
                    // The same cluster, in its next font: its text was given with the first.
                    placed = true;
                } else {
                    qsizetype k = cursor->next;
                    // Clusters that left no text object are passed over until the colour fits:
                    // with `next` at 3 and colour 5, texts 3 and 4 are skipped and 5 is taken.
                    // This keeps one lost cluster from shifting the texts of those after it.
                    while (k < texts.size() && k % MARKERS != colour)
                        ++k;
                    if (k < texts.size()) {
                        text = texts[k];
                        cursor->next = k + 1;
                        placed = true;
                    }
                }
                if (placed) {
                    out += span(text);
                    in_span = true;
                    *changed = true;
                }
                cursor->last_marker = colour;
            }
            cursor->last_marked = colour >= 0;
        }
        // Qt wraps the second drawing of a glyph it emboldens in a span of no text; inside ours, that
        // span would end the cluster's text before its end.
        if (in_span && word.startsWith("/Span") && word.endsWith("BDC")) {
            ++inner_spans;
            at = end;
            continue;
        }
        // The end of a dropped inner span is dropped with it, or it would close ours too early.
        if (in_span && word == "EMC" && inner_spans > 0) {
            --inner_spans;
            at = end;
            continue;
        }
        out += line;
        // Content may end without a line break; one is added so that what follows does not run
        // into the last operator.
        if (!line.endsWith('\n') && (in_span || word == "ET"))
            out += '\n';
        if (word == "ET") {
            if (in_span)
                out += QByteArray("EMC\n").repeated(inner_spans + 1);
            in_span = false;
            inner_spans = 0;
        } else if (word.endsWith(" scn")) {
            // Any other colour set this way gives -1, which ends the marking for the text objects
            // after it.
            colour = marker_of(word);
        } else if (word.split(' ').contains("Q")) {
            // Restored: the colour is what it was before, which this reading does not know.
            colour = -1;
        }
        at = end;
    }
    return out;
}

} // namespace

QColor marker(qsizetype index)
{
    // Six bits make the 64 colours: two each for red, green and blue. Index 37 gives levels 2, 1,
    // 2, and index 101 gives the same again.
    const int k = int(index % MARKERS);
    return QColor(1 + (k & 3), (k >> 2) & 3, (k >> 4) & 3);
}

bool mark_clusters(QByteArray* pdf, const QStringList& texts)
{
    if (texts.isEmpty())
        return true;
    Layout layout;
    if (!read_layout(*pdf, &layout))
        return false;
    QMap<qsizetype, QByteArray> by_number;
    for (const Object& object : layout.objects)
        by_number.insert(object.number, pdf->mid(object.from, object.to - object.from));

    // The pages' contents, in the order the pages were written.
    QList<qsizetype> contents;
    for (const Object& object : layout.objects) {
        const QByteArray& bytes = by_number[object.number];
        // The character after the name is part of the match, so that the page tree's "/Type
        // /Pages" is not taken for a page.
        if (bytes.contains("/Type /Page\n") || bytes.contains("/Type /Page "))
            contents.push_back(number_after(bytes, "/Contents "));
    }
    Cursor cursor;
    QMap<qsizetype, QByteArray> replaced;
    for (const qsizetype number : contents) {
        Stream stream;
        // A page without a contents number came in as -1 and fails the whole file.
        if (number < 0 || !read_stream(by_number.value(number), by_number, &stream))
            return false;
        bool changed = false;
        const QByteArray content = mark_content(stream.data, texts, &cursor, &changed);
        if (!changed)
            continue;
        // qCompress puts four bytes of size before the zlib data; a PDF filter expects the data
        // alone.
        const QByteArray packed = qCompress(content).mid(4);
        replaced.insert(number,
            QByteArray::number(number) + " 0 obj\n<<\n/Length " + QByteArray::number(packed.size())
                + "\n/Filter /FlateDecode\n>>\nstream\n" + packed + "\nendstream\nendobj\n");
    }
    // With no span placed, the file is left exactly as it was written.
    if (replaced.isEmpty())
        return true;

    QByteArray out = pdf->left(layout.objects.first().from);
    out.reserve(pdf->size() + pdf->size() / 4);
    QMap<qsizetype, qsizetype> offsets;
    for (const Object& object : layout.objects) {
        // Offsets are taken from the new file as it grows, since a replaced content shifts every
        // object after it.
        offsets.insert(object.number, out.size());
        out += replaced.contains(object.number) ? replaced.value(object.number) : by_number.value(object.number);
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(layout.entries) + "\n0000000000 65535 f \n";
    // Each entry is exactly 20 bytes, as readers find entries by counting. Numbers with no object
    // are written as free, so the rest keep their places.
    for (qsizetype n = 1; n < layout.entries; ++n) {
        out += offsets.contains(n) ? QByteArray::number(offsets.value(n)).rightJustified(10, '0') + " 00000 n \n"
                                   : QByteArray("0000000000 65535 f \n");
    }
    // The old trailer still fits: the object numbers and the number of entries have not changed.
    out += pdf->mid(layout.trailer, layout.startxref - layout.trailer);
    out += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    *pdf = out;
    return true;
}

} // namespace pdf_text_layer
