#include "views/sheet/pagination.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QTextOption>

#include <algorithm>

namespace printing
{

namespace
{

constexpr qreal PADDING_POINTS = 4;
constexpr qreal LINE_SPACING = 0.8;
// A long text is laid out from its start, this much first and twice as much each time it still fits
// its pages: the layout of a text cut at its pages costs at most about twice the pages' own.
constexpr qsizetype FIRST_PROBE = 4096;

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
    const QPaintDevice* metrics, qreal width, qreal limit)
{
    qsizetype probe = std::min(text.size(), FIRST_PROBE);
    std::unique_ptr<QTextLayout> layout;
    for (;;) {
        layout = lay_out(start_of(text, probe), font, metrics, width);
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
    const qreal room = limit - bottom_of(*lay_out(mark, font, metrics, width));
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
    return lay_out(shown + mark, font, metrics, width);
}

// The lowest point at or above `limit` that cuts through no line of any cell.
qreal cut_above(const LaidBlock& block, qreal limit)
{
    qreal cut = limit;
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& cell : block.cells) {
            for (int i = 0; i < cell->lineCount(); ++i) {
                const QTextLine line = cell->lineAt(i);
                const qreal top = block.inset + line.y();
                // A line reaches down to where the next one begins. That is the next line's own
                // top, not this one's top and spacing: a layout keeps positions in 64ths of a dot,
                // and a line found reaching a 64th into the next moved the cut up to it, and so on
                // up the page, which was left a few lines short.
                const qreal bottom = i + 1 < cell->lineCount() ? block.inset + cell->lineAt(i + 1).y()
                                                               : top + line.height() * LINE_SPACING;
                if (top < cut && bottom > cut) {
                    cut = top;
                    moved = true;
                }
            }
        }
    }
    return cut;
}

// Places laid-out blocks on pages one below the other, and starts a page when one is full.
class Paginator final
{
public:
    Paginator(const PrintSheet& sheet, const Paper& paper, Pages* out)
        : out(*out)
        , metrics(paper.metrics)
        , padding(PADDING_POINTS * paper.dots_per_point())
    {
        out->width = paper.size.width();
        out->height = paper.size.height();
        out->dots = paper.dots_per_point();
        out->footer_height = QFontMetricsF(PrintSheet::font_for(PrintSheet::Style::Plain), metrics).height() * 2;
        out->body = std::max<qreal>(out->height - out->footer_height, out->dots * 72);
        // The last page keeps room for the line that says what the page limit left out.
        mark_room = 2 * QFontMetricsF(PrintSheet::font_for(PrintSheet::Style::Bold), metrics).height()
            + PrintSheet::PARAGRAPH_GAP_POINTS * out->dots;
        out->pages.emplace_back();
        for (size_t table = 0; table < sheet.table_headers().size(); ++table)
            headers.push_back(
                &lay_out_block(sheet.table_headers()[table], LaidBlock::Kind::Header, int(table), out->body / 2));
    }
    Q_DISABLE_COPY_MOVE(Paginator)
    ~Paginator() = default;

    // The block's cells laid out in their columns; `limit` is the most height its text may take, 0 for
    // none.
    const LaidBlock& lay_out_block(const PrintSheet::Block& block, LaidBlock::Kind kind, int index, qreal limit)
    {
        LaidBlock& laid = out.laid.emplace_back();
        laid.kind = kind;
        laid.index = index;
        laid.gap = block.gap * out.dots;
        laid.inset = block.bordered || block.cells.size() > 1 ? padding : 0;
        laid.bordered = block.bordered;
        laid.shaded = block.shaded;
        laid.header = block.header;
        const qreal inset = laid.inset;
        for (const PrintSheet::Cell& cell : block.cells) {
            const qreal width = cell.width * out.width;
            const qreal x = out.width - (cell.start + cell.width) * out.width;
            laid.columns.emplace_back(x, 0, width, 0);
            const QFont font = PrintSheet::font_for(block.style, cell.bold || block.header);
            laid.cells.push_back(limit > 0
                    ? lay_out_within(cell.text, cell.cut, PrintSheet::text_cut_mark(block.max_pages), font, metrics,
                        width - 2 * inset, limit - 2 * inset)
                    : lay_out(cell.text, font, metrics, width - 2 * inset));
            laid.height = std::max(laid.height, bottom_of(*laid.cells.back()) + 2 * inset);
        }
        return laid;
    }

    // The most a block of the table (-1 for none) may take: a page under its table's header.
    qreal page_under_header(int table) const { return out.body - header_height(table); }

    // Places the block below the last one; false when the sheet's page limit stops it before its end.
    bool place_block(const LaidBlock& block, int table)
    {
        const qreal full_header = header_height(table);
        const qreal header_here = table >= 0 && header_on_page != table ? full_header : 0;
        const qreal gap = y > 0 ? block.gap : 0;
        if (y + gap + header_here + block.height <= room()) {
            place_header(table);
            place(&block, header_here > 0 ? 0 : gap, 0, block.height);
            return true;
        }
        if (full_header + block.height <= out.body) {
            if (!new_page() || full_header + block.height > room())
                return false;
            place_header(table);
            place(&block, 0, 0, block.height);
            return true;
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
            if (from < block.height && !new_page())
                return false;
        }
        return true;
    }

    // The line that says what the page limit left out, below the last block.
    void place_cut_line(const QString& left_out)
    {
        PrintSheet::Block mark;
        mark.style = PrintSheet::Style::Bold;
        mark.cells.push_back({ PrintSheet::sheet_cut_mark(left_out), 0, 1, false, false });
        const LaidBlock& line = lay_out_block(mark, LaidBlock::Kind::SheetCut, -1, 0);
        place(&line, y > 0 ? PrintSheet::PARAGRAPH_GAP_POINTS * out.dots : 0, 0, line.height);
    }

private:
    qreal header_height(int table) const { return table >= 0 ? headers[size_t(table)]->height : 0; }

    qreal room() const { return int(out.pages.size()) >= PrintSheet::MAX_PAGES ? out.body - mark_room : out.body; }

    bool new_page()
    {
        if (int(out.pages.size()) >= PrintSheet::MAX_PAGES)
            return false;
        out.pages.emplace_back();
        y = 0;
        header_on_page = -1;
        return true;
    }

    void place(const LaidBlock* block, qreal gap, qreal from, qreal to)
    {
        out.pages.back().push_back({ block, y + gap, from, to });
        y += gap + (to - from);
    }

    void place_header(int table)
    {
        if (table < 0 || header_on_page == table)
            return;
        place(headers[size_t(table)], 0, 0, headers[size_t(table)]->height);
        header_on_page = table;
    }

    Pages& out;
    const QPaintDevice* metrics;
    const qreal padding;
    qreal mark_room = 0;
    // Each table's header, laid out once for all its pages.
    std::vector<const LaidBlock*> headers;
    // How far down the last page is taken, and the table whose header stands on it.
    qreal y = 0;
    int header_on_page = -1;
};

} // namespace

Paper Paper::of(const QPaintDevice& device)
{
    return { QSizeF(device.width(), device.height()), &device };
}

qreal Paper::dots_per_point() const
{
    return metrics->logicalDpiY() / 72.0;
}

std::optional<Pages> paginate(const PrintSheet& sheet, const Paper& paper, const std::atomic<bool>* cancelled)
{
    std::optional<Pages> pages(std::in_place);
    Paginator paginator(sheet, paper, &*pages);
    for (size_t i = 0; i < sheet.blocks().size(); ++i) {
        if (cancelled && cancelled->load())
            return std::nullopt;
        const PrintSheet::Block& each = sheet.blocks()[i];
        // A block kept on one page fits a page under its table's header; a longer one takes its pages.
        const qreal page = paginator.page_under_header(each.table);
        const LaidBlock& block = paginator.lay_out_block(
            each, LaidBlock::Kind::Block, int(i), each.max_pages <= 1 ? page : each.max_pages * page);
        if (!paginator.place_block(block, each.table)) {
            pages->full = true;
            pages->left_out = each.left_out;
            break;
        }
    }
    if (pages->full)
        paginator.place_cut_line(pages->left_out);
    return pages;
}

std::pair<int, int> lines_in(const Piece& piece, size_t cell)
{
    const QTextLayout& text = *piece.block->cells[cell];
    int first = -1;
    int last = -1;
    for (int i = 0; i < text.lineCount(); ++i) {
        // A line stands where its top is: a line drawn again outside a clip would still be in the
        // PDF's text, twice.
        const qreal top = piece.block->inset + text.lineAt(i).y();
        if (top + 0.5 < piece.from || top + 0.5 >= piece.to)
            continue;
        if (first < 0)
            first = i;
        last = i + 1;
    }
    return first < 0 ? std::pair(0, 0) : std::pair(first, last);
}

std::unique_ptr<QTextLayout> lay_out(
    const QString& text, const QFont& font, const QPaintDevice* metrics, qreal width, Qt::Alignment alignment)
{
    auto layout = std::make_unique<QTextLayout>(printable(text), font, metrics);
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

} // namespace printing
