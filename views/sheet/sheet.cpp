/*
 * Gathers a sheet's content as blocks of cells, placed by fractions of the page width and with
 * gaps in points, so nothing is measured here; pagination turns them into dots. Texts enter
 * through kept_cell, which bounds their length and unifies their line breaks. begin_table sets the
 * table number, widths and page allowance that add_row reads, so a table's rows belong between it
 * and end_table.
 */
#include "views/sheet/sheet.h"

#include "platform/calendar/jalali_date.h"

#include <algorithm>

namespace
{

constexpr qreal TEXT_POINTS = 10;
constexpr qreal HEADING_POINTS = 15;
// Characters kept of a text for each page it may take. A page holds about 7,000 Persian letters and
// at most some 15,000 of the narrowest ones, so only a text of mostly zero-width characters is cut
// before its pages are full.
constexpr qsizetype CHARS_PER_PAGE = 20000;

} // namespace

PrintSheet::Cell PrintSheet::kept_cell(const QString& text, qreal start, qreal width, bool bold, int max_pages)
{
    // What cannot reach the paper is not kept: the sheet's memory is bounded by its pages.
    const qsizetype keep = CHARS_PER_PAGE * std::max(1, max_pages);
    // Cutting comes first, so only the kept part is converted. The last value compares full
    // lengths: with two pages, a text of 40,001 is cut to 40,000 and flagged, and layout then ends
    // it with the mark even if it fits.
    return { printing::printable(printing::start_of(text, keep)), start, width, bold, text.size() > keep };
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
    // A caller that passes only the beginning of its text says so with `whole` false; the mark is
    // then due however short the text is.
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
    // Starts count from the page's right edge: layout puts the caption at 0.78 of the width from
    // the left, and the value from 0 to 0.78.
    block.cells.push_back(kept_cell(value, 0.22, 0.78, false, 1));
    blocks_.push_back(std::move(block));
}

void PrintSheet::begin_table(
    const QStringList& headers, const QList<qreal>& widths, const QString& rows_left_out, int row_pages)
{
    widths_ = widths;
    // The number is the header's index in headers_, so it is taken before the push below.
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
        // A column without a width gets 0. Widths 0.2, 0.3 and 0.5 give starts 0, 0.2 and 0.5.
        header.cells.push_back(kept_cell(headers[i], start, widths.value(i), true, 1));
        start += widths.value(i);
    }
    // Kept apart from blocks_, so pagination can repeat it on each page; a table without rows
    // shows no header.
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
    // Counted before the note is made, so numbering starts at 1 and the note carries the number of
    // the row where printing stops.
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

QFont PrintSheet::font_for(Style style, bool bold)
{
    QFont face = print_font();
    face.setPointSizeF(style == Style::Heading ? HEADING_POINTS : TEXT_POINTS);
    face.setBold(bold || style != Style::Plain);
    return face;
}

namespace printing
{

QString printable(const QString& text)
{
    QString out = text;
    // The pair goes first; otherwise "\r\n" would become two separators and leave an empty line.
    out.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return out;
}

QString start_of(const QString& text, qsizetype length)
{
    if (length >= text.size())
        return text;
    // Ending on a high surrogate would split a character, so the result is then one unit shorter
    // than asked.
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

QString printed_at_note()
{
    const JalaliDateTime now = JalaliDateTime::now();
    return QStringLiteral("چاپ: ") + now.date().to_text() + QLatin1Char(' ')
        + now.time().toString(QStringLiteral("HH:mm"));
}

} // namespace printing
