#include "tests/support/test_support.h"
#include "views/sheet/pagination.h"
#include "views/sheet/sheet.h"

#include <QImage>
#include <QTest>

#include <functional>
#include <optional>

namespace
{

// Builds a test sheet; the names of its blocks, in the order they were added ("row:3").
using SheetMaker = std::function<QStringList(PrintSheet*)>;

const QString ROWS_LEFT_OUT = QStringLiteral("کارهای ردیف %1 به بعد");

// A number written in Persian letters, one letter a digit: digits may come from a fallback face of
// another height, and these lines must all be alike.
QString letter_code(int n)
{
    const QString letters = QStringLiteral("بتثجچحخزژس");
    QString code;
    for (const QChar digit : QString::number(n))
        code += letters[digit.digitValue()];
    return code;
}

// A 72 dpi image, so that a dot is a point. Text is measured with it; nothing is painted.
QImage points_image()
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

QStringList fits_one_page(PrintSheet* sheet)
{
    sheet->add_heading(QStringLiteral("گزارش کوتاه"));
    sheet->add_field(QStringLiteral("فرستنده"), QStringLiteral("علی رضایی"));
    sheet->add_text(QStringLiteral("متن کوتاهی در یک سطر"));
    sheet->begin_table({ QStringLiteral("عنوان"), QStringLiteral("شخص") }, { 0.6, 0.4 }, ROWS_LEFT_OUT);
    for (int n = 1; n <= 3; ++n)
        sheet->add_row({ QStringLiteral("ردیف ") + letter_code(n), QStringLiteral("مریم") });
    sheet->end_table();
    return { QStringLiteral("heading"), QStringLiteral("field"), QStringLiteral("text"), QStringLiteral("row:1"),
        QStringLiteral("row:2"), QStringLiteral("row:3") };
}

QString description_line(int n)
{
    return QStringLiteral("سطر ") + letter_code(n) + QStringLiteral(" پایان");
}

QStringList description_cut_at_two_pages(PrintSheet* sheet)
{
    QStringList lines;
    for (int n = 1; n <= 100; ++n)
        lines << description_line(n);
    sheet->add_text(lines.join(QLatin1Char('\n')), PrintSheet::Style::Plain, 2);
    sheet->add_text(QStringLiteral("پس از شرح"));
    return { QStringLiteral("description"), QStringLiteral("after") };
}

QStringList rows_past_the_page_limit(PrintSheet* sheet)
{
    QStringList names;
    sheet->begin_table({ QStringLiteral("عنوان"), QStringLiteral("شخص") }, { 0.6, 0.4 }, ROWS_LEFT_OUT);
    for (int n = 1; n <= 1000; ++n) {
        sheet->add_row({ QStringLiteral("ردیف ") + letter_code(n), QStringLiteral("مریم") });
        names << QStringLiteral("row:%1").arg(n);
    }
    sheet->end_table();
    return names;
}

QStringList title_taller_than_a_page(PrintSheet* sheet)
{
    sheet->begin_table({ QStringLiteral("عنوان"), QStringLiteral("شخص") }, { 0.6, 0.4 }, ROWS_LEFT_OUT);
    sheet->add_row({ QStringLiteral("پیش از آن"), QStringLiteral("مریم") });
    sheet->add_row(
        { QStringLiteral("عنوانی بسیار طولانی که در چند سطر می\u200Cشکند ").repeated(400), QStringLiteral("مریم") });
    sheet->add_row({ QStringLiteral("پس از آن"), QStringLiteral("مریم") });
    sheet->end_table();
    return { QStringLiteral("row:1"), QStringLiteral("row:2"), QStringLiteral("row:3") };
}

// A paper 600 points wide whose body, above the footer, holds `lines` lines of plain text.
printing::Paper paper_of_lines(const QImage& metrics, qreal lines)
{
    PrintSheet probe;
    probe.add_text(description_line(1));
    const std::optional<printing::Pages> laid = printing::paginate(probe, { QSizeF(600, 1000), &metrics });
    const qreal line = laid ? laid->laid.back().height : 0;
    return { QSizeF(600, (laid ? laid->footer_height : 0) + lines * line), &metrics };
}

// What a piece shows: its block's name, with the lines of its first cell it shows (from 1) when it
// shows only part of the block.
QString piece_name(const printing::Piece& piece, const QStringList& names)
{
    const printing::LaidBlock& block = *piece.block;
    switch (block.kind) {
    case printing::LaidBlock::Kind::Header:
        return QStringLiteral("header");
    case printing::LaidBlock::Kind::SheetCut:
        return QStringLiteral("cut");
    case printing::LaidBlock::Kind::Block:
        break;
    }
    QString name = names.value(block.index);
    if (piece.from > 0 || piece.to < block.height) {
        const auto [first, last] = printing::lines_in(piece, 0);
        name += QStringLiteral("[%1-%2]").arg(first + 1).arg(last);
    }
    return name;
}

// Each page's pieces, top down, by name, one string a page.
QStringList page_map(const printing::Pages& pages, const QStringList& names)
{
    QStringList map;
    for (const std::vector<printing::Piece>& page : pages.pages) {
        QStringList here;
        for (const printing::Piece& piece : page)
            here << piece_name(piece, names);
        map << here.join(QLatin1Char(' '));
    }
    return map;
}

// The sheet's blocks in the order they stand on the pages, each once however many pieces it takes.
QList<int> block_order(const printing::Pages& pages)
{
    QList<int> order;
    for (const std::vector<printing::Piece>& page : pages.pages) {
        for (const printing::Piece& piece : page) {
            if (piece.block->kind == printing::LaidBlock::Kind::Block
                && (order.isEmpty() || order.back() != piece.block->index))
                order << piece.block->index;
        }
    }
    return order;
}

// The pieces that show `block`, in page order.
std::vector<const printing::Piece*> pieces_of(const printing::Pages& pages, const printing::LaidBlock* block)
{
    std::vector<const printing::Piece*> found;
    for (const std::vector<printing::Piece>& page : pages.pages) {
        for (const printing::Piece& piece : page) {
            if (piece.block == block)
                found.push_back(&piece);
        }
    }
    return found;
}

} // namespace

Q_DECLARE_METATYPE(SheetMaker)

class TestPagination final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void lays_out_pages_data();
    void lays_out_pages();

private:
    QImage metrics = points_image();
};

void TestPagination::initTestCase()
{
    test_support::start_up_like_the_program();
}

void TestPagination::lays_out_pages_data()
{
    QTest::addColumn<SheetMaker>("make");
    // The page's body, above its footer, in lines of plain text.
    QTest::addColumn<qreal>("page_lines");
    // Each page's pieces by name ("header" for a table's, "cut" for the sheet's cut line); a block
    // shown in part gives the lines of its first cell it shows. Empty: not told page by page.
    QTest::addColumn<QStringList>("pages");
    // The block cut at its own page limit, that limit, and the lines of its text kept before the
    // line that says so (-1: not told).
    QTest::addColumn<QString>("cut");
    QTest::addColumn<int>("cut_pages");
    QTest::addColumn<int>("lines_kept");
    // Whether the sheet's own page limit left blocks out.
    QTest::addColumn<bool>("full");

    QTest::newRow("a sheet that fits one page")
        << SheetMaker(fits_one_page) << qreal(40)
        << QStringList { QStringLiteral("heading field text header row:1 row:2 row:3") } << QString() << 0 << -1
        << false;
    // Two pages of ten lines and a quarter hold twenty lines: nineteen of the text and its cut line.
    QTest::newRow("a long description cut at its page limit")
        << SheetMaker(description_cut_at_two_pages) << qreal(10.25)
        << QStringList { QStringLiteral("description[1-10]"), QStringLiteral("description[11-20]"),
               QStringLiteral("after") }
        << QStringLiteral("description") << 2 << 19 << false;
    QTest::newRow("the page limit leaves rows out")
        << SheetMaker(rows_past_the_page_limit) << qreal(10.25) << QStringList() << QString() << 0 << -1 << true;
    // Under the table's header again on a page of its own, cut within it; the row after it goes on.
    QTest::newRow("a right-to-left title taller than a page")
        << SheetMaker(title_taller_than_a_page) << qreal(10.25)
        << QStringList { QStringLiteral("header row:1"), QStringLiteral("header row:2"),
               QStringLiteral("header row:3") }
        << QStringLiteral("row:2") << 1 << -1 << false;
}

// The sheet laid out on pages without a painter: which blocks stand on which page, that every line
// of them stands there once, where a text too long for its pages is cut and what the page limit
// left out.
void TestPagination::lays_out_pages()
{
    QFETCH(SheetMaker, make);
    QFETCH(qreal, page_lines);
    QFETCH(QStringList, pages);
    QFETCH(QString, cut);
    QFETCH(int, cut_pages);
    QFETCH(int, lines_kept);
    QFETCH(bool, full);

    PrintSheet sheet;
    const QStringList names = make(&sheet);
    const std::optional<printing::Pages> laid = printing::paginate(sheet, paper_of_lines(metrics, page_lines));
    QVERIFY(laid);
    const QStringList map = page_map(*laid, names);
    if (!pages.isEmpty())
        QCOMPARE(map, pages);

    // The blocks stand in the sheet's order from the first, none left out before the page limit.
    const QList<int> order = block_order(*laid);
    for (qsizetype i = 0; i < order.size(); ++i)
        QCOMPARE(order[i], int(i));
    if (!full)
        QCOMPARE(order.size(), qsizetype(sheet.blocks().size()));

    for (const printing::LaidBlock& block : laid->laid) {
        const std::vector<const printing::Piece*> pieces = pieces_of(*laid, &block);
        if (pieces.empty())
            continue;
        for (size_t c = 0; c < block.cells.size(); ++c) {
            const QTextLayout& text = *block.cells[c];
            // Every line once: a header on each of its pages whole, a block's lines over its pieces
            // one after the other, none lost at a page's end and none twice.
            int next = 0;
            for (const printing::Piece* piece : pieces) {
                const auto [first, last] = printing::lines_in(*piece, c);
                if (block.kind == printing::LaidBlock::Kind::Header)
                    next = 0;
                QCOMPARE(first, next);
                next = last;
            }
            QCOMPARE(next, text.lineCount());
            // Right to left: each line begins at its column's right edge.
            for (int i = 0; i < text.lineCount(); ++i) {
                const QTextLine line = text.lineAt(i);
                QVERIFY2(qAbs(line.cursorToX(line.textStart()) - (line.x() + line.width())) < 0.5,
                    qPrintable(text.text().mid(line.textStart(), line.textLength())));
            }
            if (block.kind != printing::LaidBlock::Kind::Block)
                continue;
            const QString given = sheet.blocks()[size_t(block.index)].cells[c].text;
            if (names.value(block.index) != cut || c > 0) {
                QCOMPARE(text.text(), given);
                continue;
            }
            // Cut after its last whole line that leaves room for the line that says so.
            const QString mark = QChar(QChar::LineSeparator) + PrintSheet::text_cut_mark(cut_pages);
            QVERIFY2(text.text().endsWith(mark), qPrintable(text.text().right(200)));
            const QString kept = text.text().chopped(mark.size());
            QVERIFY(!kept.isEmpty() && kept.size() < given.size() && given.startsWith(kept));
            QVERIFY(given.at(kept.size()).isSpace() || given.at(kept.size()) == QChar::LineSeparator);
            if (lines_kept >= 0)
                QCOMPARE(kept.split(QChar::LineSeparator), given.split(QChar::LineSeparator).mid(0, lines_kept));
        }
    }

    // Line boxes: on each page the pieces stand one below the other within the body.
    for (const std::vector<printing::Piece>& page : laid->pages) {
        qreal bottom = 0;
        for (const printing::Piece& piece : page) {
            QVERIFY(piece.top >= bottom - 0.01);
            QVERIFY(piece.to > piece.from);
            bottom = piece.top + (piece.to - piece.from);
        }
        QVERIFY(bottom <= laid->body + 0.01);
    }

    QCOMPARE(laid->full, full);
    const QStringList last_page = map.last().split(QLatin1Char(' '));
    if (!full) {
        QVERIFY(!map.join(QLatin1Char(' ')).contains(QStringLiteral("cut")));
        return;
    }
    // The page limit: every page taken, each under the table's header, and the paper ends with the
    // line that names the first row left out, the one after the last row printed.
    QCOMPARE(laid->pages.size(), size_t(PrintSheet::MAX_PAGES));
    for (const QString& page : map)
        QVERIFY2(page.startsWith(QStringLiteral("header row:")), qPrintable(page));
    QCOMPARE(last_page.last(), QStringLiteral("cut"));
    const QString last_row = last_page.at(last_page.size() - 2);
    QCOMPARE(last_row, names.value(int(order.size()) - 1));
    const int left_out = int(order.size()) + 1;
    QCOMPARE(names.value(left_out - 1), QStringLiteral("row:%1").arg(left_out));
    QCOMPARE(laid->left_out, ROWS_LEFT_OUT.arg(left_out));
    const printing::LaidBlock& cut_line = *laid->pages.back().back().block;
    QCOMPARE(cut_line.cells.front()->text(), PrintSheet::sheet_cut_mark(ROWS_LEFT_OUT.arg(left_out)));
}

QTEST_MAIN(TestPagination)
#include "tst_pagination.moc"
