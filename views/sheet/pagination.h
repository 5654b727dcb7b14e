#pragma once

#include "views/sheet/sheet.h"

#include <QRectF>
#include <QSizeF>
#include <QTextLayout>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QFont;
class QPaintDevice;

// A sheet laid out on pages: which blocks stand on which page, where, and where a block too tall for
// its page is cut. Nothing here paints: painting.h walks the result onto a printer or a PDF writer,
// and the tests read it with an image standing in for the paper.
namespace printing
{

// What a sheet is laid out for: the printable area of a page, in dots of the device whose fonts set
// the text.
struct Paper {
    QSizeF size;
    // Never null; it is only measured, never painted on.
    const QPaintDevice* metrics = nullptr;

    // The pages of `device`, as its page layout gives them.
    static Paper of(const QPaintDevice& device);
    qreal dots_per_point() const;
};

// One block of the sheet laid out on the paper: each cell's text set in its column.
struct LaidBlock {
    enum class Kind {
        Block, // one of the sheet's blocks, `index` in PrintSheet::blocks()
        Header, // the header of table `index`, again on each page the table reaches
        SheetCut, // the line that says what the sheet's page limit left out
    };
    Kind kind = Kind::Block;
    int index = -1;
    // By cell. A cell's columns run from the page's left edge; its lines stand `inset` in from the
    // column's edges and top.
    std::vector<std::unique_ptr<QTextLayout>> cells;
    std::vector<QRectF> columns;
    qreal inset = 0;
    qreal height = 0;
    qreal gap = 0;
    bool bordered = false;
    bool shaded = false;
    bool header = false;
};

// A stretch of a block on one page: from `from` down to `to` of the block's own height, standing at
// `top` of the page's body. A block that fits its page stands in one piece, from 0 to its height.
struct Piece {
    const LaidBlock* block = nullptr;
    qreal top = 0;
    qreal from = 0;
    qreal to = 0;
};

struct Pages {
    Pages() = default;
    Q_DISABLE_COPY(Pages)
    Pages(Pages&&) = default;
    Pages& operator=(Pages&&) = default;
    ~Pages() = default;

    // Each page's pieces, top down.
    std::vector<std::vector<Piece>> pages;
    // Whether the sheet's page limit left something out, and what its cut line says of it (empty for
    // "the rest"); the cut line is then the last piece of the last page.
    bool full = false;
    QString left_out;
    // In the paper's dots: the page's width and height, the height the blocks may take above the
    // footer, the footer's own, and the dots in a point.
    qreal width = 0;
    qreal height = 0;
    qreal body = 0;
    qreal footer_height = 0;
    qreal dots = 1;
    // What the pieces show. Only the blocks that reach the paper are laid out.
    std::deque<LaidBlock> laid;
};

// Lays the sheet out on pages of `paper`, at most PrintSheet::MAX_PAGES of them. None when `cancelled`
// became true.
std::optional<Pages> paginate(
    const PrintSheet& sheet, const Paper& paper, const std::atomic<bool>* cancelled = nullptr);

// The lines of a piece's cell that stand on its page, as [first, last) of the cell's layout.
std::pair<int, int> lines_in(const Piece& piece, size_t cell);

// Sets `text` in `font` on lines of `width`, right to left and wrapped, as all paper's text is set.
std::unique_ptr<QTextLayout> lay_out(const QString& text, const QFont& font, const QPaintDevice* metrics, qreal width,
    Qt::Alignment alignment = Qt::AlignRight | Qt::AlignAbsolute);

} // namespace printing
