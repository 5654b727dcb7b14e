/*
 * Paints a PrintSheet on a paged device. paint() splits the sheet into pages first, then draws
 * each page's pieces and its footer with one painter and one Ink.
 */
#include "views/paper/painting.h"

#include "views/paper/ink.h"
#include "views/sheet/pagination.h"
#include "views/sheet/sheet.h"

#include <QPagedPaintDevice>
#include <QPainter>

namespace printing
{

namespace
{

// In points, and multiplied by the page's dots where a pen is made, so that lines look equally
// thick at any resolution: 0.6 point is 2.5 dots at 300 dpi.
constexpr qreal BORDER_POINTS = 0.6;
const QColor SHADE(0xe6, 0xe6, 0xe6);
const QColor HEADER_SHADE(0xcc, 0xcc, 0xcc);

// A piece is the part of a block between `from` and `to`, set at `top` on the page. Text keeps its
// block coordinates and is shifted by top - from + inset: with top 0, from 500 and inset 10, a
// line at 520 lands at 30.
void paint_piece(QPainter* painter, Ink* ink, const Piece& piece, const QPen& border)
{
    const LaidBlock& block = *piece.block;
    for (size_t c = 0; c < block.cells.size(); ++c) {
        const QRectF column = block.columns[c];
        const QRectF box(column.x(), piece.top, column.width(), piece.to - piece.from);
        // Ground, border and text go down in this order, since each would be covered by the one
        // before it if drawn earlier.
        if (block.shaded)
            painter->fillRect(box, block.header ? HEADER_SHADE : SHADE);
        if (block.bordered) {
            painter->setPen(border);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(box);
        }
        // The text takes the painter's pen, which may still be the border's.
        painter->setPen(Qt::black);
        const QTextLayout& text = *block.cells[c];
        const auto [first, last] = lines_in(piece, c);
        for (int i = first; i < last; ++i)
            ink->draw_line(
                text, text.lineAt(i), QPointF(column.x() + block.inset, piece.top - piece.from + block.inset));
    }
}

// The page's number in the middle, the sheet's note at the right, under a rule.
void paint_footer(
    QPainter* painter, Ink* ink, const Pages& pages, int page, const QString& note, const QPaintDevice* metrics)
{
    const QFont font = PrintSheet::font_for(PrintSheet::Style::Plain);
    // With a height of 3000 and a footer of 100, the text starts at 2925 and the rule lies at
    // 2910.
    const qreal top = pages.height - pages.footer_height * 0.75;
    painter->setPen(QPen(Qt::black, BORDER_POINTS * pages.dots));
    painter->drawLine(
        QPointF(0, top - pages.footer_height * 0.15), QPointF(pages.width, top - pages.footer_height * 0.15));
    const QString number = QStringLiteral("صفحهٔ %1 از %2").arg(page + 1).arg(int(pages.pages.size()));
    ink->draw_layout(*lay_out(number, font, metrics, pages.width, Qt::AlignHCenter), QPointF(0, top));
    if (!note.isEmpty())
        ink->draw_layout(*lay_out(note, font, metrics, pages.width / 3), QPointF(pages.width - pages.width / 3, top));
}

} // namespace

void set_up_pages(QPagedPaintDevice* device)
{
    device->setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
}

int paint(const PrintSheet& sheet, QPagedPaintDevice* device, QStringList* clusters, const std::atomic<bool>* cancelled,
    const std::function<bool()>& between_pages)
{
    // Done before painting begins: the footer needs the total number of pages, and a cancelled
    // layout leaves the device untouched.
    const std::optional<Pages> pages = paginate(sheet, Paper::of(*device), cancelled);
    if (!pages)
        return -1;
    const int page_count = int(pages->pages.size());
    QPainter painter;
    if (!painter.begin(device))
        return 0;
    painter.setRenderHint(QPainter::Antialiasing);
    // Made after begin(), because Ink asks the painter for its engine. One Ink serves all pages,
    // so its glyph pictures are reused.
    Ink ink(&painter, clusters);
    const QPen border(Qt::black, BORDER_POINTS * pages->dots);
    for (int page = 0; page < page_count; ++page) {
        if (cancelled && cancelled->load())
            return -1;
        // The device already stands on its first page; a call before page 0 would leave a blank
        // one.
        if (page > 0)
            device->newPage();
        for (const Piece& piece : pages->pages[size_t(page)])
            paint_piece(&painter, &ink, piece, border);
        paint_footer(&painter, &ink, *pages, page, sheet.footer_note(), device);
        // Also asked after the last page, so a false there gives -1 although every page was
        // painted.
        if (between_pages && !between_pages())
            return -1;
    }
    painter.end();
    return page_count;
}

} // namespace printing
