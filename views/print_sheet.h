#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QPagedPaintDevice;

// A document for paper, built from the store's texts and painted page by page on a printer or a PDF
// writer, right to left. Every text is laid out as plain text: nothing in it is ever read as markup.
//
// Rows of a table never break across pages: a row that does not fit below the last one starts the
// next page, under the table's header again. Only a row or paragraph taller than a whole page is cut,
// and then between two of its lines. Each page ends with its number ("صفحهٔ 1 از 3") and a note
// (when and what was printed).
class PrintSheet final
{
public:
    enum class Style { Plain, Bold, Heading };

    PrintSheet() = default;
    Q_DISABLE_COPY_MOVE(PrintSheet)

    // A paragraph across the page; it may go on to the next page between its lines.
    void add_text(const QString& text, Style style = Style::Plain);
    // A row of two cells without borders: a caption on the right, its value beside it.
    void add_field(const QString& caption, const QString& value);
    // A table: `widths` are the columns' shares of the page's width, first column on the right.
    void begin_table(const QStringList& headers, const QList<qreal>& widths);
    // `shaded` rows get a light grey ground, which a black and white printer keeps.
    void add_row(const QStringList& cells, Style style = Style::Plain, bool shaded = false);
    void end_table();
    void set_footer_note(const QString& note) { footer_note_ = note; }

    // Paints the sheet on the device's pages, in its page layout; the number of pages painted, 0 when
    // painting could not begin. With `clusters`, the letters a PDF's text layer cannot give back are
    // drawn in marker colours and listed there (see pdf_text_layer.h).
    int paint(QPagedPaintDevice* device, QStringList* clusters = nullptr) const;
    // Lays the sheet out for the device without painting: the number of pages it takes.
    int count_pages(QPagedPaintDevice* device) const;

    // The face printed text is drawn in. The application's own face, Vazirmatn, lacks character-map
    // entries for some Persian joining forms, and a PDF reader maps drawn glyphs back to letters
    // through that map: searched or copied, its "پ" and "ی" in the middle of words were lost. The Noto
    // faces map every form; fonts further down the list fill in what the one before lacks. The colour
    // emoji face comes before the symbol faces, so that an emoji and its skin tone or joined members
    // are drawn as the one picture they make.
    static QFont print_font();

private:
    struct Cell {
        QString text;
        // From the right edge, as shares of the page's width.
        qreal start = 0;
        qreal width = 1;
        bool bold = false;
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
    };

    struct Ink;

    int lay_out_and_paint(QPagedPaintDevice* device, bool paint, QStringList* clusters) const;

    std::vector<Block> blocks_;
    // Each table's header block.
    std::vector<Block> headers_;
    QList<qreal> widths_;
    int table_ = -1;
    QString footer_note_;
};

class QWidget;

namespace printing
{

// Writes the sheet as an A4 PDF to `path`, beside its final name first and renamed over it only when
// whole; false, with the reason, when it could not (nothing is left then).
bool save_pdf(const PrintSheet& sheet, const QString& path, const QString& title, QString* error);

// The print preview of the sheet, A4, with a "save as PDF" action beside printing that suggests
// `pdf_name` in the documents folder. Modal; returns when the preview is closed.
void show_preview(QWidget* parent, const PrintSheet& sheet, const QString& pdf_name, const QString& title);

// Asks where to save a file of this kind (`filter` such as "PDF (*.pdf)"), suggesting `suggested`
// as its name in the documents folder; none when the user cancels.
std::optional<QString> choose_save_file(
    QWidget* parent, const QString& caption, const QString& suggested, const QString& filter);

// "چاپ: 1405/09/25 14:30", when the paper was made.
QString printed_at_note();

} // namespace printing
