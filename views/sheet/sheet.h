#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// A document for paper, built from the store's texts: what it says, in blocks from the top of the
// first page down, right to left. Every text is plain text: nothing in it is ever read as markup.
// pagination.h lays it out on pages, painting.h paints them.
//
// Rows of a table never break across pages: a row that does not fit below the last one starts the
// next page, under the table's header again. Only a paragraph taller than a whole page is cut, and then
// between two of its lines, and a table's row only when its table allows it. Each page ends with its
// number ("صفحهٔ 1 از 3") and a note (when and what was printed).
//
// Paper is bounded by pages, not by the text: the store can hold a title of megabytes or a hundred
// thousand follow-ups, and laying all of that out took minutes and gigabytes. So a sheet has at most
// MAX_PAGES pages, a row, field or heading at most one page, a paragraph at most the pages it is given;
// what is left out is said on the paper in a line of its own. Only what can reach the paper is kept and
// laid out.
class PrintSheet final
{
public:
    enum class Style { Plain, Bold, Heading };

    // The most pages a sheet is printed on.
    static constexpr int MAX_PAGES = 40;
    // The space above a paragraph and above a table, in points.
    static constexpr qreal PARAGRAPH_GAP_POINTS = 6;

    struct Cell {
        QString text;
        // From the right edge, as shares of the page's width.
        qreal start = 0;
        qreal width = 1;
        bool bold = false;
        // Whether `text` is only the start of what was given.
        bool cut = false;
    };
    struct Block {
        std::vector<Cell> cells;
        Style style = Style::Plain;
        bool bordered = false;
        bool shaded = false;
        bool header = false;
        // The table a row or header belongs to, -1 for none.
        int table = -1;
        // Space above the block, in points.
        qreal gap = 0;
        // The most pages the block takes; 1 keeps it whole on one page.
        int max_pages = 1;
        // Said on the paper when the sheet's page limit falls at or inside this block.
        QString left_out;
    };

    PrintSheet() = default;
    Q_DISABLE_COPY_MOVE(PrintSheet)

    // A paragraph across the page; it may go on to the next page between its lines. Past `max_pages`
    // pages of its own it is cut, with a line that says so; `whole` false says `text` is only the start
    // of what is stored, and so is cut in any case.
    void add_text(const QString& text, Style style = Style::Plain, int max_pages = MAX_PAGES, bool whole = true);
    // A heading on one page at most.
    void add_heading(const QString& text);
    // A row of two cells without borders: a caption on the right, its value beside it.
    void add_field(const QString& caption, const QString& value);
    // A table: `widths` are the columns' shares of the page's width, first column on the right.
    // `rows_left_out` is what the paper says when the page limit falls inside the table, with %1 for
    // the number of the first row left out. A row taller than a page goes on to the next between its
    // lines, up to `row_pages` pages; past those it is cut with a line that says so.
    void begin_table(
        const QStringList& headers, const QList<qreal>& widths, const QString& rows_left_out = {}, int row_pages = 1);
    // `shaded` rows get a light grey ground, which a black and white printer keeps.
    void add_row(const QStringList& cells, Style style = Style::Plain, bool shaded = false);
    void end_table();
    void set_footer_note(const QString& note) { footer_note_ = note; }

    // The blocks from the top of the first page down; each table's header, by the table's number.
    const std::vector<Block>& blocks() const { return blocks_; }
    const std::vector<Block>& table_headers() const { return headers_; }
    const QString& footer_note() const { return footer_note_; }

    // The line a text cut at its own page limit ends with, and the line the paper ends with when the
    // sheet's limit leaves something out: `left_out` says what ("بقیه" when empty).
    static QString text_cut_mark(int max_pages);
    static QString sheet_cut_mark(const QString& left_out = {});

    // The face printed text is drawn in. The application's own face, Vazirmatn, lacks character-map
    // entries for some Persian joining forms, and a PDF reader maps drawn glyphs back to letters
    // through that map: searched or copied, its "پ" and "ی" in the middle of words were lost. The Noto
    // faces map every form; fonts further down the list fill in what the one before lacks. The colour
    // emoji face comes before the symbol faces, so that an emoji and its skin tone or joined members
    // are drawn as the one picture they make.
    static QFont print_font();
    // The print face in a block's style, and in bold for a caption or a table's header.
    static QFont font_for(Style style, bool bold = false);

private:
    static Cell kept_cell(const QString& text, qreal start, qreal width, bool bold, int max_pages);

    std::vector<Block> blocks_;
    // Each table's header block.
    std::vector<Block> headers_;
    QList<qreal> widths_;
    int table_ = -1;
    int row_pages_ = 1;
    QString rows_left_out_;
    int table_rows_ = 0;
    QString footer_note_;
};

namespace printing
{

// Line feeds and carriage returns end a line on paper as they do on screen; a layout would otherwise
// show them as nothing at all.
QString printable(const QString& text);

// The first `length` characters of `text`, without half of a surrogate pair at the end.
QString start_of(const QString& text, qsizetype length);

// "چاپ: 1405/09/25 14:30", when the paper was made.
QString printed_at_note();

} // namespace printing
