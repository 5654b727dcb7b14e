#include "views/paper/ink.h"

#include "views/paper/pdf_text_layer.h"

#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace printing
{

namespace
{

// Code points whose glyph a PDF's text layer cannot give back (see pdf_text_layer.h). The joiners and
// variation selectors are left out on purpose: given back through a span, they came out of a reader
// that breaks a span into letters set apart from their word, or before the letter they follow in a
// right-to-left line.
bool beyond_the_glyph_map(char32_t c)
{
    return c > 0xFFFF;
}

// A quick look for what a line cannot simply be drawn with: letters beyond the glyph map, or the
// symbols and pictures a colour font may draw.
bool needs_care(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](const QChar c) {
        const char16_t u = c.unicode();
        return c.isSurrogate() || u == 0x200C || u == 0x200D || (u >= 0xFE00 && u <= 0xFE0F)
            || (u >= 0x2190 && u <= 0x2BFF) || (u >= 0x3030 && u <= 0x3299);
    });
}

bool same_glyph(const QGlyphRun& a, qsizetype i, const QGlyphRun& b, qsizetype j)
{
    return a.glyphIndexes().at(i) == b.glyphIndexes().at(j)
        && (a.positions().at(i) - b.positions().at(j)).manhattanLength() < 0.01;
}

bool share_a_glyph(const QList<QGlyphRun>& a, const QList<QGlyphRun>& b)
{
    for (const QGlyphRun& x : a) {
        for (const QGlyphRun& y : b) {
            if (!(x.rawFont() == y.rawFont()))
                continue;
            for (qsizetype i = 0; i < x.glyphIndexes().size(); ++i) {
                for (qsizetype j = 0; j < y.glyphIndexes().size(); ++j) {
                    if (same_glyph(x, i, y, j))
                        return true;
                }
            }
        }
    }
    return false;
}

qsizetype glyph_count(const QList<QGlyphRun>& runs)
{
    qsizetype count = 0;
    for (const QGlyphRun& run : runs)
        count += run.glyphIndexes().size();
    return count;
}

} // namespace

Ink::Ink(QPainter* target, QStringList* marked_clusters)
    : painter(target)
    , recorded(target->paintEngine()->type() == QPaintEngine::Picture)
    , clusters(recorded ? nullptr : marked_clusters)
{
}

void Ink::draw_layout(const QTextLayout& layout, const QPointF& origin)
{
    for (int i = 0; i < layout.lineCount(); ++i)
        draw_line(layout, layout.lineAt(i), origin);
}

bool Ink::is_colour_font(const QRawFont& font)
{
    const QString key = font.familyName() + QLatin1Char('\n') + font.styleName();
    const auto known = colour_fonts.constFind(key);
    if (known != colour_fonts.constEnd())
        return *known;
    const bool colour
        = !font.fontTable("CBLC").isEmpty() || !font.fontTable("COLR").isEmpty() || !font.fontTable("sbix").isEmpty();
    colour_fonts.insert(key, colour);
    return colour;
}

// Qt's PDF writer embeds a font of colour bitmaps without its pictures, so its glyphs came out blank on
// paper: each is painted as a picture over its (blank) glyph, which still carries the text.
void Ink::draw_as_pictures(const QGlyphRun& run, const QPointF& origin)
{
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    // A glyph's cell: its advance across and the face's height, with a margin for pictures that reach
    // beyond. (A colour glyph's own box is empty until it has been drawn once.)
    const qreal margin = font.pixelSize() / 4;
    const QString face_key = font.familyName() + QLatin1Char('\n') + font.styleName() + QLatin1Char('\n')
        + QString::number(font.pixelSize()) + QLatin1Char('\n');
    for (qsizetype i = 0; i < positions.size() && i < glyphs.size(); ++i) {
        const quint32 glyph = glyphs.at(i);
        const QString key = face_key + QString::number(glyph);
        auto found = pictures.find(key);
        if (found == pictures.end())
            found = pictures.insert(key, picture_of(font, glyph, margin));
        const QImage& picture = *found;
        if (picture.isNull())
            continue;
        // A copy that shares the picture's data, and so stands for the same image in the PDF.
        const QPointF at = origin + positions.at(i) - QPointF(margin, margin + font.ascent());
        painter->drawImage(QRectF(at, QSizeF(picture.size())), picture);
    }
}

QImage Ink::picture_of(const QRawFont& font, quint32 glyph, qreal margin)
{
    const QList<QPointF> advances = font.advancesForGlyphIndexes({ glyph });
    const QSizeF cell(
        (advances.isEmpty() ? 0 : advances.first().x()) + 2 * margin, font.ascent() + font.descent() + 2 * margin);
    if (cell.isEmpty() || cell.width() > 4096 || cell.height() > 4096)
        return {};
    QImage image(cell.toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The face the PDF writer has drawn with gives later glyphs no picture and no size (Qt
    // 6.4): the picture is drawn with a face of its own.
    QFont face(font.familyName());
    face.setStyleName(font.styleName());
    QRawFont own_face = QRawFont::fromFont(face);
    own_face.setPixelSize(font.pixelSize());
    QGlyphRun one;
    one.setRawFont(own_face);
    one.setGlyphIndexes({ glyph });
    one.setPositions({ QPointF(margin, margin + font.ascent()) });
    QPainter on_image(&image);
    on_image.drawGlyphRun(QPointF(), one);
    on_image.end();
    return image;
}

void Ink::draw_line(const QTextLayout& layout, const QTextLine& line, const QPointF& origin)
{
    if (recorded) {
        for (const QGlyphRun& run : line.glyphRuns())
            painter->drawGlyphRun(origin, run);
        return;
    }
    const QString text = layout.text();
    const int start = line.textStart();
    const int length = line.textLength();
    if (!needs_care(QStringView(text).mid(start, length))) {
        line.draw(painter, origin);
        return;
    }

    const QList<QGlyphRun> runs = line.glyphRuns();
    std::vector<std::vector<bool>> taken;
    for (const QGlyphRun& run : runs)
        taken.emplace_back(size_t(run.glyphIndexes().size()), false);
    struct Marked {
        QString text;
        QList<QGlyphRun> runs;
    };
    std::vector<Marked> marked;
    if (clusters != nullptr) {
        std::vector<std::pair<int, int>> parts;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + start, length);
        for (qsizetype from = 0, to = finder.toNextBoundary(); to > 0; from = to, to = finder.toNextBoundary())
            parts.emplace_back(start + int(from), int(to - from));
        auto range = [&](size_t first, size_t last) {
            return line.glyphRuns(parts[first].first, parts[last].first + parts[last].second - parts[first].first);
        };
        for (size_t i = 0; i < parts.size(); ++i) {
            const QStringView part = QStringView(text).mid(parts[i].first, parts[i].second);
            const QList<uint> letters = part.toUcs4();
            if (std::none_of(letters.begin(), letters.end(), [](uint c) { return beyond_the_glyph_map(c); }))
                continue;
            // A glyph standing for this cluster and the next one too (a ligature) takes that one in.
            size_t first = i;
            size_t last = i;
            QList<QGlyphRun> mine = range(first, last);
            for (bool grown = true; grown;) {
                grown = false;
                if (first > 0 && share_a_glyph(mine, range(first - 1, first - 1))) {
                    --first;
                    grown = true;
                }
                if (last + 1 < parts.size() && share_a_glyph(mine, range(last + 1, last + 1))) {
                    ++last;
                    grown = true;
                }
                if (grown)
                    mine = range(first, last);
            }
            i = last;
            if (glyph_count(mine) == 0)
                continue;
            for (const QGlyphRun& own : mine) {
                for (qsizetype r = 0; r < runs.size(); ++r) {
                    if (!(runs[r].rawFont() == own.rawFont()))
                        continue;
                    for (qsizetype g = 0; g < runs[r].glyphIndexes().size(); ++g) {
                        for (qsizetype o = 0; o < own.glyphIndexes().size(); ++o) {
                            if (same_glyph(runs[r], g, own, o))
                                taken[size_t(r)][size_t(g)] = true;
                        }
                    }
                }
            }
            const int from = parts[first].first;
            marked.push_back({ text.mid(from, parts[last].first + parts[last].second - from), mine });
        }
    }

    for (qsizetype r = 0; r < runs.size(); ++r) {
        QGlyphRun rest = runs[r];
        QList<quint32> indexes;
        QList<QPointF> positions;
        for (qsizetype g = 0; g < runs[r].glyphIndexes().size(); ++g) {
            if (!taken[size_t(r)][size_t(g)]) {
                indexes << runs[r].glyphIndexes().at(g);
                positions << runs[r].positions().at(g);
            }
        }
        if (indexes.isEmpty())
            continue;
        rest.setGlyphIndexes(indexes);
        rest.setPositions(positions);
        painter->drawGlyphRun(origin, rest);
    }
    const QPen pen = painter->pen();
    for (const Marked& cluster : marked) {
        painter->setPen(pdf_text_layer::marker(clusters->size()));
        for (const QGlyphRun& run : cluster.runs)
            painter->drawGlyphRun(origin, run);
        clusters->push_back(cluster.text);
    }
    painter->setPen(pen);
    for (const QGlyphRun& run : runs) {
        if (is_colour_font(run.rawFont()))
            draw_as_pictures(run, origin);
    }
}

} // namespace printing
