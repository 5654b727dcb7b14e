#include "views/print_sheet.h"

#include "app/store/result.h"
#include "forms/form_support.h"
#include "forms/messages.h"
#include "platform/jalali_date.h"
#include "platform/runner.h"
#include "views/pdf_text_layer.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QRawFont>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <deque>
#include <memory>

namespace
{

constexpr qreal TEXT_POINTS = 10;
constexpr qreal HEADING_POINTS = 15;
constexpr qreal PADDING_POINTS = 4;
constexpr qreal BORDER_POINTS = 0.6;
constexpr qreal PARAGRAPH_GAP_POINTS = 6;
constexpr qreal LINE_SPACING = 0.8;
// Characters kept of a text for each page it may take. A page holds about 7,000 Persian letters and
// at most some 15,000 of the narrowest ones, so only a text of mostly zero-width characters is cut
// before its pages are full.
constexpr qsizetype CHARS_PER_PAGE = 20000;
// A long text is laid out from its start, this much first and twice as much each time it still fits
// its pages: the layout of a text cut at its pages costs at most about twice the pages' own.
constexpr qsizetype FIRST_PROBE = 4096;
const QColor SHADE(0xe6, 0xe6, 0xe6);
const QColor HEADER_SHADE(0xcc, 0xcc, 0xcc);

// Line feeds and carriage returns end a line on paper as they do on screen; a layout would otherwise
// show them as nothing at all.
QString printable(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return out;
}

QFont font_for(PrintSheet::Style style, bool bold)
{
    QFont font = PrintSheet::print_font();
    font.setPointSizeF(style == PrintSheet::Style::Heading ? HEADING_POINTS : TEXT_POINTS);
    font.setBold(bold || style != PrintSheet::Style::Plain);
    return font;
}

// The first `length` characters of `text`, without half of a surrogate pair at the end.
QString start_of(const QString& text, qsizetype length)
{
    if (length >= text.size())
        return text;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

std::unique_ptr<QTextLayout> lay_out(const QString& text, const QFont& font, QPaintDevice* device, qreal width,
    Qt::Alignment alignment = Qt::AlignRight | Qt::AlignAbsolute)
{
    auto layout = std::make_unique<QTextLayout>(printable(text), font, device);
    QTextOption option(alignment);
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, y));
        // The Arabic faces' line height leaves room for stacked marks far above what Persian uses:
        // set solid, a table of one-line rows would take half again as many pages.
        y += line.height() * LINE_SPACING;
    }
    layout->endLayout();
    return layout;
}

qreal bottom_of(const QTextLayout& layout)
{
    if (layout.lineCount() == 0)
        return 0;
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.y() + last.height() * LINE_SPACING;
}

// The text laid out in at most `limit` of height. When it is taller, or `cut` says it is only the
// start of its text, it ends at the last whole line that leaves room for `mark`, and then the mark.
// Only as much of the text is laid out as can reach the paper.
std::unique_ptr<QTextLayout> lay_out_within(const QString& text, bool cut, const QString& mark, const QFont& font,
    QPaintDevice* device, qreal width, qreal limit)
{
    qsizetype probe = std::min(text.size(), FIRST_PROBE);
    std::unique_ptr<QTextLayout> layout;
    for (;;) {
        layout = lay_out(start_of(text, probe), font, device, width);
        if (bottom_of(*layout) > limit) {
            cut = true;
            break;
        }
        if (probe >= text.size())
            break;
        probe = std::min(text.size(), probe * 2);
    }
    if (!cut)
        return layout;
    const qreal room = limit - bottom_of(*lay_out(mark, font, device, width));
    int end = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (line.y() + line.height() * LINE_SPACING > room)
            break;
        end = line.textStart() + line.textLength();
    }
    QString shown = layout->text().left(end);
    while (!shown.isEmpty() && (shown.back().isSpace() || shown.back() == QChar::LineSeparator))
        shown.chop(1);
    if (!shown.isEmpty())
        shown += QChar::LineSeparator;
    return lay_out(shown + mark, font, device, width);
}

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

// What painting the sheet on one device needs beside the painter.
struct PrintSheet::Ink {
    QPainter* painter = nullptr;
    // A print preview records what it is given and shapes text again when it shows a page, each run
    // on its own and left to right: the colons and spaces between Persian and digits moved. Glyphs
    // already placed are shown where they stand; printers and PDF writers still get the text itself.
    bool recorded = false;
    // For a PDF: the clusters drawn in marker colours, in order.
    QStringList* clusters = nullptr;
    QHash<QString, bool> colour_fonts;
    // Each colour glyph's picture, drawn once: the PDF then holds one image of it however often it
    // stands on the pages.
    QHash<QString, QImage> pictures;

    bool is_colour_font(const QRawFont& font)
    {
        const QString key = font.familyName() + QLatin1Char('\n') + font.styleName();
        const auto known = colour_fonts.constFind(key);
        if (known != colour_fonts.constEnd())
            return *known;
        const bool colour = !font.fontTable("CBLC").isEmpty() || !font.fontTable("COLR").isEmpty()
            || !font.fontTable("sbix").isEmpty();
        colour_fonts.insert(key, colour);
        return colour;
    }

    void draw_line(const QTextLayout& layout, const QTextLine& line, const QPointF& origin);
    void draw_as_pictures(const QGlyphRun& run, const QPointF& origin);
    void draw_layout(const QTextLayout& layout, const QPointF& origin)
    {
        for (int i = 0; i < layout.lineCount(); ++i)
            draw_line(layout, layout.lineAt(i), origin);
    }
};

// Qt's PDF writer embeds a font of colour bitmaps without its pictures, so its glyphs came out blank on
// paper: each is painted as a picture over its (blank) glyph, which still carries the text.
void PrintSheet::Ink::draw_as_pictures(const QGlyphRun& run, const QPointF& origin)
{
    const QRawFont font = run.rawFont();
    const QList<QPointF> advances = font.advancesForGlyphIndexes(run.glyphIndexes());
    // A glyph's cell: its advance across and the face's height, with a margin for pictures that reach
    // beyond. (A colour glyph's own box is empty until it has been drawn once.)
    const qreal margin = font.pixelSize() / 4;
    for (qsizetype i = 0; i < run.positions().size() && i < advances.size(); ++i) {
        const quint32 glyph = run.glyphIndexes().at(i);
        const QSizeF cell(advances.at(i).x() + 2 * margin, font.ascent() + font.descent() + 2 * margin);
        if (cell.isEmpty() || cell.width() > 4096 || cell.height() > 4096)
            continue;
        const QString key = font.familyName() + QLatin1Char('\n') + font.styleName() + QLatin1Char('\n')
            + QString::number(font.pixelSize()) + QLatin1Char('\n') + QString::number(glyph);
        if (!pictures.contains(key)) {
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
            pictures.insert(key, image);
        }
        // A copy that shares the picture's data, and so stands for the same image in the PDF.
        const QImage picture = pictures.value(key);
        const QPointF at = origin + run.positions().at(i) - QPointF(margin, margin + font.ascent());
        painter->drawImage(QRectF(at, QSizeF(picture.size())), picture);
    }
}

void PrintSheet::Ink::draw_line(const QTextLayout& layout, const QTextLine& line, const QPointF& origin)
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

PrintSheet::Cell PrintSheet::kept_cell(const QString& text, qreal start, qreal width, bool bold, int max_pages)
{
    // What cannot reach the paper is not kept: the sheet's memory is bounded by its pages.
    const qsizetype keep = CHARS_PER_PAGE * std::max(1, max_pages);
    return { printable(start_of(text, keep)), start, width, bold, text.size() > keep };
}

QString PrintSheet::text_cut_mark(int max_pages)
{
    return QStringLiteral("… (بقیهٔ این متن در چاپ نیامده است: چاپ آن به ")
        + (max_pages <= 1 ? QStringLiteral("یک") : QString::number(max_pages)) + QStringLiteral(" صفحه محدود است)");
}

QString PrintSheet::sheet_cut_mark(const QString& left_out)
{
    return QStringLiteral("… (%1 در چاپ نیامده است: چاپ به %2 صفحه محدود است)")
        .arg(left_out.isEmpty() ? QStringLiteral("بقیه") : left_out)
        .arg(MAX_PAGES);
}

void PrintSheet::add_text(const QString& text, Style style, int max_pages, bool whole)
{
    Block block;
    block.max_pages = std::clamp(max_pages, 1, MAX_PAGES);
    block.cells.push_back(kept_cell(text, 0, 1, false, block.max_pages));
    block.cells.back().cut = block.cells.back().cut || !whole;
    block.style = style;
    block.gap = style == Style::Heading ? 0 : PARAGRAPH_GAP_POINTS;
    blocks_.push_back(std::move(block));
}

void PrintSheet::add_heading(const QString& text)
{
    add_text(text, Style::Heading, 1);
}

void PrintSheet::add_field(const QString& caption, const QString& value)
{
    Block block;
    block.cells.push_back(kept_cell(caption, 0, 0.22, true, 1));
    block.cells.push_back(kept_cell(value, 0.22, 0.78, false, 1));
    blocks_.push_back(std::move(block));
}

void PrintSheet::begin_table(
    const QStringList& headers, const QList<qreal>& widths, const QString& rows_left_out, int row_pages)
{
    widths_ = widths;
    table_ = int(headers_.size());
    row_pages_ = std::clamp(row_pages, 1, MAX_PAGES);
    rows_left_out_ = rows_left_out;
    table_rows_ = 0;
    Block header;
    header.header = true;
    header.bordered = true;
    header.shaded = true;
    header.style = Style::Bold;
    header.table = table_;
    qreal start = 0;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        header.cells.push_back(kept_cell(headers[i], start, widths.value(i), true, 1));
        start += widths.value(i);
    }
    headers_.push_back(std::move(header));
}

void PrintSheet::add_row(const QStringList& cells, Style style, bool shaded)
{
    Block row;
    row.style = style;
    row.bordered = true;
    row.shaded = shaded;
    row.table = table_;
    row.max_pages = row_pages_;
    ++table_rows_;
    if (!rows_left_out_.isEmpty())
        row.left_out = rows_left_out_.arg(table_rows_);
    qreal start = 0;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        row.cells.push_back(kept_cell(cells[i], start, widths_.value(i), false, row_pages_));
        start += widths_.value(i);
    }
    // The first row of a table keeps a gap from what stands above the table.
    if (!blocks_.empty() && blocks_.back().table != table_)
        row.gap = PARAGRAPH_GAP_POINTS;
    blocks_.push_back(std::move(row));
}

void PrintSheet::end_table()
{
    table_ = -1;
    row_pages_ = 1;
    rows_left_out_.clear();
}

QFont PrintSheet::print_font()
{
    QFont font;
    font.setFamilies({ QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Naskh Arabic"),
        QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Color Emoji"), QStringLiteral("Noto Sans Symbols2"),
        QStringLiteral("Noto Sans Symbols") });
    font.setPointSizeF(TEXT_POINTS);
    return font;
}

int PrintSheet::paint(QPagedPaintDevice* device, QStringList* clusters, const std::atomic<bool>* cancelled,
    const std::function<bool()>& between_pages) const
{
    return lay_out_and_paint(device, true, clusters, cancelled, between_pages);
}

int PrintSheet::count_pages(QPagedPaintDevice* device) const
{
    return lay_out_and_paint(device, false, nullptr, nullptr, {});
}

// A block's cells laid out for one device.
struct PrintSheet::Laid {
    const Block* block = nullptr;
    std::vector<std::unique_ptr<QTextLayout>> cells;
    std::vector<QRectF> columns;
    qreal height = 0;
    qreal gap = 0;
};

int PrintSheet::lay_out_and_paint(QPagedPaintDevice* device, bool paint, QStringList* clusters,
    const std::atomic<bool>* cancelled, const std::function<bool()>& between_pages) const
{
    const qreal dots = device->logicalDpiY() / 72.0;
    const qreal page_width = device->width();
    const qreal padding = PADDING_POINTS * dots;

    const QFont footer_font = font_for(Style::Plain, false);
    const qreal footer_height = QFontMetricsF(footer_font, device).height() * 2;
    const qreal body = std::max<qreal>(device->height() - footer_height, dots * 72);

    // `limit`: the most height the block's text may take; 0 for none.
    auto lay_out_block = [&](const Block& block, qreal limit) {
        Laid laid;
        laid.block = &block;
        laid.gap = block.gap * dots;
        for (const Cell& cell : block.cells) {
            const qreal width = cell.width * page_width;
            const qreal x = page_width - (cell.start + cell.width) * page_width;
            const qreal inner = block.bordered || block.cells.size() > 1 ? padding : 0;
            laid.columns.emplace_back(x, 0, width, 0);
            const QFont font = font_for(block.style, cell.bold || block.header);
            laid.cells.push_back(limit > 0 ? lay_out_within(cell.text, cell.cut, text_cut_mark(block.max_pages), font,
                                     device, width - 2 * inner, limit - 2 * inner)
                                           : lay_out(cell.text, font, device, width - 2 * inner));
            laid.height = std::max(laid.height, bottom_of(*laid.cells.back()) + 2 * inner);
        }
        return laid;
    };
    std::vector<Laid> headers;
    for (const Block& header : headers_)
        headers.push_back(lay_out_block(header, body / 2));

    // The last page keeps room for the line that says what the page limit left out.
    const QFont mark_font = font_for(Style::Bold, false);
    const qreal mark_room = 2 * QFontMetricsF(mark_font, device).height() + PARAGRAPH_GAP_POINTS * dots;

    // Where each piece of a block goes: its page, its top there, and the stretch of the block it shows.
    struct Piece {
        const Laid* laid = nullptr;
        qreal y = 0;
        qreal from = 0;
        qreal to = 0;
    };
    // Only the blocks that reach the paper are laid out, and kept until they are painted.
    std::deque<Laid> laid;
    std::vector<std::vector<Piece>> pages(1);
    qreal y = 0;
    int header_on_page = -1;
    auto room = [&]() { return int(pages.size()) >= MAX_PAGES ? body - mark_room : body; };
    auto new_page = [&]() {
        if (int(pages.size()) >= MAX_PAGES)
            return false;
        pages.emplace_back();
        y = 0;
        header_on_page = -1;
        return true;
    };
    auto place = [&](const Laid* piece, qreal gap, qreal from, qreal to) {
        pages.back().push_back({ piece, y + gap, from, to });
        y += gap + (to - from);
    };
    auto place_header = [&](int table) {
        if (table < 0 || header_on_page == table)
            return;
        place(&headers[size_t(table)], 0, 0, headers[size_t(table)].height);
        header_on_page = table;
    };
    // The lowest point at or above `limit` that cuts through no line of any cell.
    auto cut_above = [&](const Laid& block, qreal limit) {
        qreal cut = limit;
        for (bool moved = true; moved;) {
            moved = false;
            for (const auto& cell : block.cells) {
                const qreal inner = block.block->bordered || block.cells.size() > 1 ? padding : 0;
                for (int i = 0; i < cell->lineCount(); ++i) {
                    const QTextLine line = cell->lineAt(i);
                    const qreal top = inner + line.y();
                    // A line reaches down to where the next one begins.
                    if (top < cut && top + line.height() * LINE_SPACING > cut) {
                        cut = top;
                        moved = true;
                    }
                }
            }
        }
        return cut;
    };

    // Whether the page limit left something out, and what.
    bool full = false;
    QString left_out;
    for (const Block& each : blocks_) {
        if (cancelled && cancelled->load())
            return -1;
        const int table = each.table;
        const qreal full_header = table >= 0 ? headers[size_t(table)].height : 0;
        // A block kept on one page fits a page under its table's header; a longer one takes its pages.
        const qreal own_limit = each.max_pages <= 1 ? body - full_header : each.max_pages * (body - full_header);
        laid.push_back(lay_out_block(each, own_limit));
        const Laid& block = laid.back();
        const qreal header_height = table >= 0 && header_on_page != table ? full_header : 0;
        const qreal gap = y > 0 ? block.gap : 0;
        if (y + gap + header_height + block.height <= room()) {
            place_header(table);
            place(&block, header_height > 0 ? 0 : gap, 0, block.height);
            continue;
        }
        if (full_header + block.height <= body) {
            if (!new_page() || full_header + block.height > room()) {
                full = true;
                left_out = each.left_out;
                break;
            }
            place_header(table);
            place(&block, 0, 0, block.height);
            continue;
        }
        // Taller than a page: it begins where it stands and is cut between lines.
        y += gap;
        qreal from = 0;
        while (from < block.height) {
            place_header(table);
            const qreal limit = from + (room() - y);
            qreal cut = cut_above(block, limit);
            if (cut <= from)
                cut = limit;
            cut = std::min(cut, block.height);
            if (cut > from)
                place(&block, 0, from, cut);
            from = cut;
            if (from < block.height && !new_page()) {
                full = true;
                break;
            }
        }
        if (full) {
            left_out = each.left_out;
            break;
        }
    }
    Block mark;
    if (full) {
        mark.style = Style::Bold;
        mark.cells.push_back({ sheet_cut_mark(left_out), 0, 1, false, false });
        laid.push_back(lay_out_block(mark, 0));
        place(&laid.back(), y > 0 ? PARAGRAPH_GAP_POINTS * dots : 0, 0, laid.back().height);
    }

    const int page_count = int(pages.size());
    if (!paint)
        return page_count;

    QPainter painter;
    if (!painter.begin(device))
        return 0;
    painter.setRenderHint(QPainter::Antialiasing);
    Ink ink;
    ink.painter = &painter;
    ink.recorded = painter.paintEngine()->type() == QPaintEngine::Picture;
    ink.clusters = ink.recorded ? nullptr : clusters;
    const QPen border(Qt::black, BORDER_POINTS * dots);
    for (int page = 0; page < page_count; ++page) {
        if (cancelled && cancelled->load())
            return -1;
        if (page > 0)
            device->newPage();
        for (const Piece& piece : pages[size_t(page)]) {
            const Laid& block = *piece.laid;
            const qreal inner = block.block->bordered || block.cells.size() > 1 ? padding : 0;
            for (size_t c = 0; c < block.cells.size(); ++c) {
                const QRectF column = block.columns[c];
                const QRectF box(column.x(), piece.y, column.width(), piece.to - piece.from);
                if (block.block->shaded)
                    painter.fillRect(box, block.block->header ? HEADER_SHADE : SHADE);
                if (block.block->bordered) {
                    painter.setPen(border);
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(box);
                }
                painter.setPen(Qt::black);
                const QTextLayout& text = *block.cells[c];
                // Only the lines of this piece are drawn: a line drawn outside a clip would still be in
                // the PDF's text, twice.
                for (int i = 0; i < text.lineCount(); ++i) {
                    const QTextLine line = text.lineAt(i);
                    const qreal top = inner + line.y();
                    if (top + 0.5 < piece.from || top + 0.5 >= piece.to)
                        continue;
                    ink.draw_line(text, line, QPointF(column.x() + inner, piece.y - piece.from + inner));
                }
            }
        }
        // The footer: the page's number in the middle, the note at the right.
        const qreal footer_top = device->height() - footer_height * 0.75;
        painter.setPen(QPen(Qt::black, BORDER_POINTS * dots));
        painter.drawLine(
            QPointF(0, footer_top - footer_height * 0.15), QPointF(page_width, footer_top - footer_height * 0.15));
        const QString number = QStringLiteral("صفحهٔ %1 از %2").arg(page + 1).arg(page_count);
        ink.draw_layout(*lay_out(number, footer_font, device, page_width, Qt::AlignHCenter), QPointF(0, footer_top));
        if (!footer_note_.isEmpty()) {
            const auto note = lay_out(footer_note_, footer_font, device, page_width / 3);
            ink.draw_layout(*note, QPointF(page_width - page_width / 3, footer_top));
        }
        if (between_pages && !between_pages())
            return -1;
    }
    painter.end();
    return page_count;
}

namespace printing
{

namespace
{

void set_up_pages(QPagedPaintDevice* device)
{
    device->setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
}

// A quick print is done before any dialog flashes up.
constexpr int SHOW_PROGRESS_AFTER_MS = 400;

// The dialog of paper work that takes more than a moment: application-modal, so that nothing the user
// does meanwhile can close what the work runs for. Its cancel sets `cancelled`.
std::unique_ptr<QProgressDialog> progress_dialog(QWidget* parent, const QString& label, std::function<void()> cancel)
{
    auto progress = std::make_unique<QProgressDialog>(label, QStringLiteral("لغو"), 0, 0, parent);
    progress->setWindowTitle(QStringLiteral("چاپ"));
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    QProgressDialog* shown = progress.get();
    QObject::connect(shown, &QProgressDialog::canceled, shown, [cancel = std::move(cancel), shown]() {
        cancel();
        shown->setLabelText(QStringLiteral("در حال لغو…"));
    });
    return progress;
}

// Qt records a preview's pages on the window's thread, some 80 ms a page: 40 pages in one go stopped
// the window for seconds. The events go on between pages instead, and past a moment a progress dialog
// with a cancel shows over `parent`. False when the user cancelled.
bool paint_preview_in_steps(const PrintSheet& sheet, QPrinter* target, QWidget* parent)
{
    std::atomic<bool> cancelled { false };
    std::unique_ptr<QProgressDialog> progress;
    QElapsedTimer painting;
    painting.start();
    sheet.paint(target, nullptr, nullptr, [&]() {
        if (!progress && painting.elapsed() >= SHOW_PROGRESS_AFTER_MS) {
            progress = progress_dialog(
                parent, QStringLiteral("در حال آماده کردن پیش\u200Cنمایش…"), [&cancelled]() { cancelled.store(true); });
            progress->show();
        }
        // As in run_beside: until the dialog shows, the windows repaint but take no input; then the
        // dialog holds input off every other window, the preview's own included.
        QCoreApplication::processEvents(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        return !cancelled.load();
    });
    return !cancelled.load();
}

bool write_pdf(const PrintSheet& sheet, QIODevice* file, const QString& title, const std::atomic<bool>* cancelled)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QStringList clusters;
    {
        QPdfWriter pdf(&buffer);
        set_up_pages(&pdf);
        pdf.setResolution(300);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("Vantorel"));
        if (sheet.paint(&pdf, &clusters, cancelled) <= 0)
            return false;
    }
    QByteArray bytes = buffer.buffer();
    buffer.close();
    // Should Qt lay its file out otherwise one day, the marked clusters are still drawn: only their
    // letters are then missing from the text layer, as they were before.
    QString why;
    if (!pdf_text_layer::mark_clusters(&bytes, clusters, &why))
        qWarning("PDF text layer: clusters left unmarked: %s", qUtf8Printable(why));
    return file->write(bytes) == bytes.size();
}

} // namespace

bool save_pdf(const PrintSheet& sheet, const QString& path, const QString& title, QString* error,
    const std::atomic<bool>* cancelled)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (!write_pdf(sheet, &file, title, cancelled)) {
        if (cancelled && cancelled->load())
            *error = QStringLiteral("لغو شد");
        else
            *error = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("painting failed");
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

std::optional<QString> choose_save_file(
    QWidget* parent, const QString& caption, const QString& suggested, const QString& filter)
{
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.selectFile(suggested);
    return form_support::run_file_dialog(dialog);
}

void run_beside(QWidget* parent, const QString& label, const std::function<void(const std::atomic<bool>*)>& work)
{
    QEventLoop loop;
    // Set on this thread when the work's end arrives here.
    bool done = false;
    // The work uses what the caller holds: it is joined below, before any of that goes.
    const runner::Job job = runner::start_job(&loop, [&work, &loop, &done](const runner::Context& context) {
        work(context.flag());
        context.post([&loop, &done]() {
            done = true;
            loop.quit();
        });
    });
    // Until the dialog shows, the window repaints but takes no input: nothing the user does meanwhile
    // can close what this work runs for. Input waits for the dialog, which then holds it off.
    QTimer show_dialog;
    show_dialog.setSingleShot(true);
    QObject::connect(&show_dialog, &QTimer::timeout, &loop, &QEventLoop::quit);
    show_dialog.start(SHOW_PROGRESS_AFTER_MS);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        // A cancel stops the work, whose outcome (cancelled) the caller still reads.
        const std::unique_ptr<QProgressDialog> progress = progress_dialog(parent, label, [job]() { job.stop(); });
        progress->show();
        loop.exec();
        progress->hide();
    }
    // The loop also ends when the program quits: the work stops then too.
    if (!done)
        job.stop();
    job.wait();
}

void show_preview(QWidget* parent, const Build& build, const QString& pdf_name, const QString& title)
{
    PrintSheet sheet;
    Result<void> result;
    run_beside(parent, QStringLiteral("در حال آماده کردن چاپ…"),
        [&](const std::atomic<bool>* cancelled) { result = build(&sheet, cancelled); });
    if (result.cancelled())
        return;
    if (result.missing()) {
        messages::show_missing_task(parent);
        return;
    }
    if (!result.ok()) {
        messages::show_storage_error(parent, result.error());
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    set_up_pages(&printer);
    printer.setDocName(title);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("پیش\u200Cنمایش چاپ"));
    preview.setLayoutDirection(Qt::RightToLeft);
    preview.resize(900, 900);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
        // Printing from the preview goes to the printer in one go, as it always has; only the preview's
        // recording of its pages is painted in steps.
        if (!target->paintEngine() || target->paintEngine()->type() != QPaintEngine::Picture) {
            sheet.paint(target);
            return;
        }
        // The preview is painted again when its paper is changed. The painting frees the pages shown
        // as it begins, so they are kept off the screen until the new ones are in.
        auto* pages = preview.findChild<QPrintPreviewWidget*>();
        const bool shown = preview.isVisible();
        if (shown && pages)
            pages->hide();
        if (paint_preview_in_steps(sheet, target, shown ? static_cast<QWidget*>(&preview) : parent)) {
            if (shown && pages)
                QTimer::singleShot(0, pages, &QWidget::show);
            return;
        }
        // Cancelled: the dialog is on its way to the screen (Qt paints the first preview before it shows
        // the dialog), and only its own loop can close it. It closes from there, and what was painted
        // never shows.
        if (!shown)
            preview.setAttribute(Qt::WA_DontShowOnScreen);
        QTimer::singleShot(0, &preview, &QDialog::reject);
    });
    // Saving a PDF sits in the preview's own toolbar, beside printing.
    if (auto* toolbar = preview.findChild<QToolBar*>()) {
        // First in the bar, where a narrow window does not fold it away.
        auto* save = new QAction(QStringLiteral("ذخیره PDF"), toolbar);
        toolbar->insertAction(toolbar->actions().value(0), save);
        save->setToolTip(QStringLiteral("ذخیره به صورت PDF"));
        // The preview and the sheet live on this function's stack for as long as the preview, the
        // connection's context, is open.
        QObject::connect(save, &QAction::triggered, &preview, [shown = &preview, painted = &sheet, pdf_name, title]() {
            const std::optional<QString> path
                = choose_save_file(shown, QStringLiteral("ذخیره PDF"), pdf_name, QStringLiteral("PDF (*.pdf)"));
            if (!path)
                return;
            QString error;
            bool saved = false;
            bool cancelled_by_user = false;
            run_beside(shown, QStringLiteral("در حال نوشتن PDF…"), [&](const std::atomic<bool>* cancelled) {
                saved = save_pdf(*painted, *path, title, &error, cancelled);
                cancelled_by_user = !saved && cancelled->load();
            });
            if (cancelled_by_user)
                messages::inform(
                    shown, QStringLiteral("ذخیره PDF"), QStringLiteral("ذخیرهٔ PDF لغو شد و فایلی نوشته نشد."));
            else if (saved)
                messages::inform(shown, QStringLiteral("ذخیره شد"),
                    QStringLiteral("فایل PDF ذخیره شد:\n") + QDir::toNativeSeparators(*path));
            else
                messages::warn(shown, QStringLiteral("خطا"),
                    QStringLiteral("فایل PDF ذخیره نشد و چیزی از آن بر جا نماند.\n") + error);
        });
    }
    preview.exec();
}

QString printed_at_note()
{
    const JalaliDateTime now = JalaliDateTime::now();
    return QStringLiteral("چاپ: ") + now.date().to_text() + QLatin1Char(' ')
        + now.time().toString(QStringLiteral("HH:mm"));
}

} // namespace printing
