#include "app/store/paths.h"
#include "app/store/search.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/test_support.h"
#include "views/paper/agenda_print.h"
#include "views/paper/pdf_output.h"
#include "views/paper/pdf_text_layer.h"
#include "views/paper/task_print.h"
#include "views/sheet/sheet.h"
#include "views/windows/agenda_window.h"
#include "views/windows/all_tasks.h"
#include "views/windows/csv_export_run.h"
#include "views/windows/task_detail.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QImage>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>

using namespace test_support;

namespace
{

const QString DAY = QStringLiteral("1405/09/25");

// Runs one of poppler's tools; its standard output, or a failed check naming what is missing.
bool run_tool(const QString& tool, const QStringList& args, QByteArray* output, QString* error)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        *error = tool + QStringLiteral(" not found: scripts/setup-debian.sh installs poppler-utils");
        return false;
    }
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = tool + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    *output = process.readAllStandardOutput();
    return true;
}

// What a PDF's text layer does not give back: the joiners and variation selectors have no glyph of
// their own. Everything else must come back, emoji and letters beyond U+FFFF included.
bool beyond_the_text_layer(char32_t c)
{
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F);
}

// Text as found in a PDF's text layer, made comparable: compatibility forms folded (NFKC turns the
// presentation forms a reader may give back into letters), and the layout's spaces, line breaks and
// direction marks dropped.
QString comparable(const QString& text, bool drop_unmappable, bool drop_marks = false)
{
    const QString folded = text.normalized(QString::NormalizationForm_KC);
    QString out;
    for (const char32_t c : folded.toUcs4()) {
        if (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format || c == QChar::LineSeparator)
            continue;
        if (drop_unmappable && beyond_the_text_layer(c))
            continue;
        if (drop_marks && QChar::category(c) == QChar::Mark_NonSpacing)
            continue;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// True when the page's text layer gives back every letter of `expected`. A text layer holds glyphs in
// the order they stand on paper, and a reader rebuilds the order of mixed Persian and Latin text by its
// own rules, and may put a mark (the hamza of "هٔ") before its letter: so each word's runs of Persian
// letters, and of Latin letters and digits, must be there whole, and every character as often as the
// text has it.
bool letters_back(const QString& page, const QString& expected, QString* missing)
{
    const QString marked = comparable(page, false, true);
    static const QRegularExpression BREAKS(QStringLiteral("[\\s\\x{2028}]+"));
    for (const QString& word : expected.split(BREAKS, Qt::SkipEmptyParts)) {
        QString run;
        bool run_arabic = false;
        auto check = [&]() {
            if (!run.isEmpty() && !marked.contains(run)) {
                *missing = run;
                return false;
            }
            run.clear();
            return true;
        };
        for (const QChar c : comparable(word, true, true)) {
            const bool strong = c.isLetterOrNumber();
            const bool arabic = c.script() == QChar::Script_Arabic;
            if ((!strong || arabic != run_arabic) && !check())
                return false;
            if (strong) {
                run += c;
                run_arabic = arabic;
            }
        }
        if (!check())
            return false;
    }
    QHash<QChar, int> have;
    for (const QChar c : comparable(page, false))
        ++have[c];
    for (const QChar c : comparable(expected, true)) {
        if (--have[c] < 0) {
            *missing = c;
            return false;
        }
    }
    return true;
}

// The PDF's text, one entry per page.
bool pdf_pages(const QString& pdf, QStringList* pages, QString* error)
{
    QByteArray info;
    if (!run_tool(QStringLiteral("pdfinfo"), { pdf }, &info, error))
        return false;
    const qsizetype at = info.indexOf("Pages:");
    const int count = at < 0 ? 0 : info.mid(at + 6, info.indexOf('\n', at) - at - 6).trimmed().toInt();
    for (int page = 1; page <= count; ++page) {
        QByteArray text;
        if (!run_tool(QStringLiteral("pdftotext"),
                { QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                    QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-") },
                &text, error))
            return false;
        *pages << comparable(QString::fromUtf8(text), false);
    }
    return true;
}

// Every font of the PDF, and whether each is embedded ("name ... emb sub uni ...").
bool fonts_embedded(const QString& pdf, QStringList* names, QString* error)
{
    QByteArray listing;
    if (!run_tool(QStringLiteral("pdffonts"), { pdf }, &listing, error))
        return false;
    const QList<QByteArray> lines = listing.split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 5)
            continue;
        // From the right: object id and generation, then uni, sub, emb.
        const QByteArray embedded = fields[fields.size() - 5];
        if (embedded != "yes") {
            *error = QStringLiteral("not embedded: ") + QString::fromUtf8(lines[i]);
            return false;
        }
        *names << QString::fromUtf8(fields.first());
    }
    return true;
}

// The font families of a PDF's text, in the order the text is drawn. The order the file lists its fonts
// in is the writer's: a dictionary's keys, which a rewrite may sort.
bool fonts_in_drawing_order(const QString& pdf, QStringList* families, QString* error)
{
    QByteArray xml;
    if (!run_tool(QStringLiteral("pdftohtml"),
            { QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-q"), QStringLiteral("-stdout"), pdf },
            &xml, error))
        return false;
    static const QRegularExpression FONTSPEC(QStringLiteral("<fontspec [^>]*family=\"([^\"]*)\""));
    QRegularExpressionMatchIterator found = FONTSPEC.globalMatch(QString::fromUtf8(xml));
    while (found.hasNext())
        *families << found.next().captured(1);
    if (families->isEmpty())
        *error = QStringLiteral("pdftohtml found no text");
    return !families->isEmpty();
}

// A number written in Persian letters, one letter a digit: a reader gives letters back in order, digits
// beside letters it may move.
QString letter_code(int n)
{
    const QString letters = QStringLiteral("بتثجچحخزژس");
    QString code;
    for (const QChar digit : QString::number(n))
        code += letters[digit.digitValue()];
    return code;
}

qint64 insert_agenda_task(const QString& title, const QString& status, const QString& next, const QString& done,
    const QString& sender = QStringLiteral("علی رضایی"), int priority = 0)
{
    return insert_task({ { QStringLiteral("title"), title }, { QStringLiteral("status"), status },
        { QStringLiteral("next_follow_date"), next }, { QStringLiteral("done_date"), done },
        { QStringLiteral("sender"), sender }, { QStringLiteral("task_type"), QStringLiteral("نامه") },
        { QStringLiteral("priority"), priority } });
}

QList<SeenModal> message_boxes(const ModalAnswerer& answerer)
{
    QList<SeenModal> boxes;
    for (const SeenModal& seen : answerer.seen) {
        if (seen.class_name == QLatin1String("QMessageBox"))
            boxes << seen;
    }
    return boxes;
}

// Lines "L1E", "L2E", ... (one Latin run each, which a reader gives back whole) that stand in a page's
// text from the first on, each once, up to the first that is not there: how many there are.
int whole_run_of(const QString& text, const QString& prefix, QString* twice)
{
    int n = 0;
    for (;; ++n) {
        const QString code = prefix + QString::number(n + 1) + QLatin1Char('E');
        const qsizetype times = text.count(code);
        if (times == 0)
            return n;
        if (times > 1)
            *twice = code;
    }
}

constexpr int DESCRIPTION_LINES = 250000;
constexpr int FOLLOWUPS = 20000;

// A task whose description (lines "سطر L1E", "سطر L2E", ..., over 3 MB) and follow-ups ("نتیجه R1E",
// ...) each run far past the paper's pages; its id, or 0.
qint64 insert_task_too_long_for_paper()
{
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("پرونده بلند") } });
    const bool built = id > 0
        && sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                   "UPDATE tasks SET description = (SELECT group_concat('سطر L' || i || 'E', "
                                   "char(10)) FROM n) WHERE id = ?"),
            { DESCRIPTION_LINES, id })
        && sql_value(QStringLiteral("SELECT length(CAST(description AS BLOB)) FROM tasks WHERE id = ?"), { id })
                .toLongLong()
            > 3000000
        && sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                   "INSERT INTO followups (task_id, follow_date, person, result, next_follow_date) "
                                   "SELECT ?, '1405/01/02', 'علی', 'نتیجه R' || i || 'E', '1405/01/03' FROM n"),
            { FOLLOWUPS, id });
    return built ? id : 0;
}

// Counts the events that bring a print preview's window to the screen or take it off.
class PreviewExposures final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose) {
            const QWidgetList windows = QApplication::topLevelWidgets();
            count += int(std::count_if(windows.begin(), windows.end(), [watched](QWidget* window) {
                return qobject_cast<QPrintPreviewDialog*>(window) && window->windowHandle() == watched;
            }));
        }
        return false;
    }
};

} // namespace

class TestPrinting final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void agenda_pdf_gives_every_title_back_data();
    void agenda_pdf_gives_every_title_back();
    void three_pages_and_no_row_cut();
    void empty_day_prints_its_heading();
    void task_pdf_holds_the_whole_record();
    void a_pdf_that_cannot_be_written_leaves_nothing();
    void a_task_too_long_for_paper_is_cut_at_its_pages();
    void a_title_taller_than_a_page_is_cut();
    void a_full_preview_lets_the_events_go_on_data();
    void a_full_preview_lets_the_events_go_on();
    void a_cancelled_pdf_leaves_nothing();
    void colour_emoji_reach_paper_data();
    void colour_emoji_reach_paper();
    void a_marked_run_is_found_however_its_operators_are_laid_out_data();
    void a_marked_run_is_found_however_its_operators_are_laid_out();
    void an_unexpected_file_is_left_as_it_is_data();
    void an_unexpected_file_is_left_as_it_is();
    void buttons_are_named_and_reached_by_keyboard();
    void print_buttons_open_the_preview();
    void the_preview_saves_a_pdf();
    void export_button_writes_the_shown_list();
    void export_cancelled_from_the_dialog();

private:
    QString out_path(const QString& name) const { return QDir(data->root()).filePath(name); }

    std::unique_ptr<TempDataFolder> data;
};

void TestPrinting::initTestCase()
{
    start_up_like_the_program();
}

void TestPrinting::init()
{
    QVERIFY(begin_window_test(data));
}

void TestPrinting::cleanup()
{
    end_window_test(data);
}

void TestPrinting::agenda_pdf_gives_every_title_back_data()
{
    QTest::addColumn<QString>("title");
    // Whether the title stands in the text layer as one piece: a Persian title on one line does.
    QTest::addColumn<bool>("whole");
    QTest::newRow("joined forms Vazirmatn lost") << QStringLiteral("پروندۀ دبیرخانه و پیگیری") << true;
    QTest::newRow("zero-width non-joiner") << QStringLiteral("می\u200Cخواهم نامه\u200Cها را بفرستم") << true;
    QTest::newRow("emoji") << QStringLiteral("جلسه 📌 با ☎ و ✔ و ⚠\uFE0F") << true;
    QTest::newRow("letters beyond U+FFFF")
        << QStringLiteral("نامه \U0001031F\U00010300 و \U00011003\U00011071 و 🟠 و 🔥") << false;
    QTest::newRow("markup") << QStringLiteral("<b>پررنگ</b> &amp; <script>alert(1)</script>") << false;
    QTest::newRow("digits") << QStringLiteral("نامه ۱۲۳۴ و 5678 و ٩٨") << false;
    QTest::newRow("line feed") << QStringLiteral("خط اول\nخط دوم") << false;
    QTest::newRow("long") << QStringLiteral("عنوانی بسیار طولانی که در چند سطر می\u200Cشکند ").repeated(8) << false;
}

void TestPrinting::agenda_pdf_gives_every_title_back()
{
    QFETCH(QString, title);
    QFETCH(bool, whole);
    // One row of each kind, the title under test among them.
    QVERIFY(insert_agenda_task(title, STATUS_OPEN, QStringLiteral("1405/09/20"), QString()) > 0);
    QVERIFY(insert_agenda_task(QStringLiteral("امروز پیگیری شود"), STATUS_AWAITING, DAY, QString()) > 0);
    QVERIFY(insert_agenda_task(QStringLiteral("کار تمام\u200Cشده"), STATUS_DONE, QString(), DAY) > 0);

    const QString pdf = out_path(agenda_print::pdf_name(JalaliDate::from_text(DAY)));
    QCOMPARE(QFileInfo(pdf).fileName(), QStringLiteral("agenda_1405-09-25.pdf"));
    QString error;
    QVERIFY2(agenda_print::save_pdf(JalaliDate::from_text(DAY), pdf, &error), qPrintable(error));

    QStringList fonts;
    QVERIFY2(fonts_embedded(pdf, &fonts, &error), qPrintable(error));
    QVERIFY(!fonts.isEmpty());
    // The heading, drawn first, is set in the bundled Persian font.
    QStringList drawn;
    QVERIFY2(fonts_in_drawing_order(pdf, &drawn, &error), qPrintable(error));
    QVERIFY2(drawn.first() == QLatin1String("NotoSansArabic"), qPrintable(drawn.join(QLatin1Char(' '))));

    QStringList pages;
    QVERIFY2(pdf_pages(pdf, &pages, &error), qPrintable(error));
    QCOMPARE(pages.size(), 1);
    const QString text = pages.first();
    if (whole)
        QVERIFY2(text.contains(comparable(title, true)), qPrintable(text));
    QString missing;
    QVERIFY2(letters_back(text, title, &missing), qPrintable(missing + QStringLiteral(" in ") + text));
    // The heading: weekday and date, the counters, the kinds in words.
    for (const QString& expected : { QStringLiteral("کارهای روز چهارشنبه 1405/09/25"),
             QStringLiteral("عقب\u200Cافتاده: 1 | امروز: 1 | انجام\u200Cشده: 1"),
             QStringLiteral("عقب\u200Cافتاده، مانده از: 1405/09/20"), QStringLiteral("انجام شد در: 1405/09/25") })
        QVERIFY2(letters_back(text, expected, &missing), qPrintable(expected));
    QVERIFY(text.contains(QStringLiteral("1از1")));
}

void TestPrinting::three_pages_and_no_row_cut()
{
    // Rows of one, two and three lines, so that page ends fall at every height. Their texts are
    // Persian letters only, so that a reader gives each line back in one piece.
    constexpr int ROWS = 40;
    auto first_line = [](int n) { return QStringLiteral("ردیف") + letter_code(n) + QStringLiteral("پایان"); };
    auto more_line = [](int n, int line) {
        return QStringLiteral("دنباله") + letter_code(n) + QStringLiteral("ط") + letter_code(line)
            + QStringLiteral("پایان");
    };
    auto person = [](int n) { return QStringLiteral("شخص") + letter_code(n) + QStringLiteral("تمام"); };
    for (int n = 1; n <= ROWS; ++n) {
        QString title = first_line(n);
        for (int line = 1; line <= n % 3; ++line)
            title += QLatin1Char('\n') + more_line(n, line);
        QVERIFY(insert_agenda_task(title, STATUS_OPEN, DAY, QString(), person(n), 1000 - n) > 0);
    }
    const QString pdf = out_path(QStringLiteral("three.pdf"));
    QString error;
    QVERIFY2(agenda_print::save_pdf(JalaliDate::from_text(DAY), pdf, &error), qPrintable(error));
    QStringList pages;
    QVERIFY2(pdf_pages(pdf, &pages, &error), qPrintable(error));
    QCOMPARE(pages.size(), 3);
    for (int page = 0; page < 3; ++page) {
        QVERIFY2(pages[page].contains(QStringLiteral("%1از3").arg(page + 1)), qPrintable(pages[page]));
        // The table's header stands on every page.
        QString missing;
        QVERIFY2(letters_back(pages[page], QStringLiteral("عنوان نوع شخص وضعیت"), &missing), qPrintable(missing));
    }
    // Each row stands whole on one page, every line of it with its person, and in the agenda's order.
    int last_page = 0;
    for (int n = 1; n <= ROWS; ++n) {
        int found = -1;
        for (int page = 0; page < 3; ++page) {
            const qsizetype times = pages[page].count(first_line(n));
            QVERIFY2(times <= 1 && (times == 0 || found < 0), qPrintable(first_line(n)));
            if (times == 1)
                found = page;
        }
        QVERIFY2(found >= last_page, qPrintable(first_line(n)));
        last_page = found;
        QVERIFY2(pages[found].count(person(n)) == 1, qPrintable(person(n)));
        for (int line = 1; line <= n % 3; ++line)
            QVERIFY2(pages[found].count(more_line(n, line)) == 1, qPrintable(more_line(n, line)));
    }
    QVERIFY(pages[0].contains(first_line(1)));
    QVERIFY(pages[2].contains(first_line(ROWS)));
}

void TestPrinting::empty_day_prints_its_heading()
{
    const QString pdf = out_path(QStringLiteral("empty.pdf"));
    QString error;
    QVERIFY2(agenda_print::save_pdf(JalaliDate::from_text(DAY), pdf, &error), qPrintable(error));
    QStringList pages;
    QVERIFY2(pdf_pages(pdf, &pages, &error), qPrintable(error));
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages.first().contains(comparable(QStringLiteral("کاری برای این روز وجود ندارد"), true)));
    QString missing;
    QVERIFY(letters_back(pages.first(), QStringLiteral("عقب\u200Cافتاده: 0 | امروز: 0 | انجام\u200Cشده: 0"), &missing));
}

void TestPrinting::task_pdf_holds_the_whole_record()
{
    // A description of many lines runs over pages; each line is Persian letters only, so that each
    // comes back in one piece and can be counted.
    QStringList lines;
    for (int n = 1; n <= 160; ++n)
        lines << QStringLiteral("سطر") + letter_code(n) + QStringLiteral("پایان");
    lines << QStringLiteral("<i>کج</i> & \"نقل\"");
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("پروندۀ قرارداد \"ویژه\"") },
        { QStringLiteral("task_type"), QStringLiteral("جلسه") },
        { QStringLiteral("sender"), QStringLiteral("مریم کریمی") },
        { QStringLiteral("create_date"), QStringLiteral("1405/09/01") },
        { QStringLiteral("deadline"), QStringLiteral("1405/10/15") },
        { QStringLiteral("next_follow_date"), QStringLiteral("1405/09/30") },
        { QStringLiteral("status"), STATUS_AWAITING }, { QStringLiteral("description"), lines.join(QLatin1Char('\n')) },
        { QStringLiteral("file_path"), QStringLiteral("/home/user/اسناد/نامهٔ شماره ۷.pdf") } });
    QVERIFY(id > 0);
    for (int n = 1; n <= 3; ++n)
        QVERIFY(
            sql_exec(QStringLiteral("INSERT INTO followups (task_id, follow_date, person, result, next_follow_date) "
                                    "VALUES (?, ?, ?, ?, ?)"),
                { id, QStringLiteral("1405/09/1%1").arg(n), QStringLiteral("پیگیرنده %1").arg(n),
                    QStringLiteral("نتیجهٔ پیگیری %1 <b>نه پررنگ</b>").arg(n), QStringLiteral("1405/09/2%1").arg(n) }));

    const QString pdf = out_path(task_print::pdf_name(id));
    QVERIFY(QFileInfo(pdf).fileName().startsWith(QStringLiteral("task_%1_").arg(id)));
    QString error;
    QVERIFY2(task_print::save_pdf(id, pdf, &error), qPrintable(error));
    QStringList fonts;
    QVERIFY2(fonts_embedded(pdf, &fonts, &error), qPrintable(error));
    QStringList pages;
    QVERIFY2(pdf_pages(pdf, &pages, &error), qPrintable(error));
    QVERIFY2(pages.size() >= 2, "the long description should run over pages");
    const QString all = pages.join(QString());
    QString missing;
    for (const QString& expected :
        { QStringLiteral("پروندۀ قرارداد \"ویژه\""), QStringLiteral("جلسه"), QStringLiteral("مریم کریمی"),
            QStringLiteral("1405/09/01"), QStringLiteral("1405/10/15"), QStringLiteral("1405/09/30"), STATUS_AWAITING,
            QStringLiteral("نامهٔ شماره ۷.pdf"), QStringLiteral("/home/user/اسناد/نامهٔ شماره ۷.pdf"), lines.last() })
        QVERIFY2(letters_back(all, expected, &missing), qPrintable(expected + QStringLiteral(": ") + missing));
    // Every line of the description exactly once: a line at a page's end is neither lost nor printed twice.
    for (qsizetype n = 0; n + 1 < lines.size(); ++n)
        QVERIFY2(all.count(lines[n]) == 1, qPrintable(lines[n]));
    for (int n = 1; n <= 3; ++n) {
        QVERIFY(letters_back(all, QStringLiteral("پیگیرنده %1").arg(n), &missing));
        QVERIFY(letters_back(all, QStringLiteral("نتیجهٔ پیگیری %1 <b>نه پررنگ</b>").arg(n), &missing));
    }
}

void TestPrinting::a_pdf_that_cannot_be_written_leaves_nothing()
{
    QVERIFY(insert_agenda_task(QStringLiteral("یک کار"), STATUS_OPEN, DAY, QString()) > 0);
    const QString pdf = out_path(QStringLiteral("gone/agenda.pdf"));
    QString error;
    QVERIFY(!agenda_print::save_pdf(JalaliDate::from_text(DAY), pdf, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(QFileInfo(pdf).absolutePath()));
}

// The store holds what no paper should: a description of megabytes and thousands of follow-ups took
// minutes and gigabytes to lay out, on the window's thread. The paper stops at its pages and says so,
// and what stands before each cut is whole.
void TestPrinting::a_task_too_long_for_paper_is_cut_at_its_pages()
{
    const qint64 id = insert_task_too_long_for_paper();
    QVERIFY(id > 0);

    const QString pdf = out_path(QStringLiteral("long.pdf"));
    QString error;
    QVERIFY2(task_print::save_pdf(id, pdf, &error), qPrintable(error));
    QStringList pages;
    QVERIFY2(pdf_pages(pdf, &pages, &error), qPrintable(error));
    QVERIFY2(pages.size() > task_print::DESCRIPTION_PAGES && pages.size() <= PrintSheet::MAX_PAGES,
        qPrintable(QString::number(pages.size())));
    QVERIFY(pages.last().contains(QStringLiteral("%1از%1").arg(pages.size())));
    const QString all = pages.join(QString());

    // The description: its lines from the first, each once, then the line that says it was cut.
    QString twice;
    const int lines = whole_run_of(all, QStringLiteral("L"), &twice);
    QVERIFY2(twice.isEmpty(), qPrintable(twice));
    QVERIFY2(lines > 500 && lines < DESCRIPTION_LINES, qPrintable(QString::number(lines)));
    QVERIFY(!all.contains(QStringLiteral("L%1E").arg(lines + 1)));
    // Its words: a reader may move the digits and brackets among them.
    const QString description_mark = comparable(QStringLiteral("این متن در چاپ نیامده است"), true);
    QCOMPARE(all.count(description_mark), 1);
    QVERIFY(all.indexOf(description_mark) > all.indexOf(QStringLiteral("L%1E").arg(lines)));
    QString missing;
    QVERIFY2(
        letters_back(all, PrintSheet::text_cut_mark(task_print::DESCRIPTION_PAGES), &missing), qPrintable(missing));

    // The history: its rows from the first, each once and whole, up to the row the last line names.
    const int rows = whole_run_of(all, QStringLiteral("R"), &twice);
    QVERIFY2(twice.isEmpty(), qPrintable(twice));
    QVERIFY2(rows > 0 && rows < FOLLOWUPS, qPrintable(QString::number(rows)));
    const QString sheet_mark
        = PrintSheet::sheet_cut_mark(QStringLiteral("پیگیری\u200Cهای ردیف %1 به بعد").arg(rows + 1));
    QVERIFY2(
        letters_back(pages.last(), sheet_mark, &missing), qPrintable(missing + QStringLiteral(" in ") + pages.last()));
    QVERIFY2(pages.last().contains(QString::number(rows + 1)), qPrintable(pages.last()));

    // The preview shows the same bounded pages.
    int preview_pages = -1;
    ModalAnswerer answerer(QMessageBox::Ok, [&](QWidget* modal) {
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
            if (const auto* shown = preview->findChild<QPrintPreviewWidget*>())
                preview_pages = shown->pageCount();
            preview->reject();
        }
    });
    task_print::show_preview(nullptr, id);
    QCOMPARE(preview_pages, pages.size());
    QCOMPARE(message_boxes(answerer).size(), 0);
}

// A title of 20,000 emoji ran over some twenty pages and took seconds and gigabytes; it is cut at one
// page, and the rows around it are printed whole.
void TestPrinting::a_title_taller_than_a_page_is_cut()
{
    const QString start = QStringLiteral("آغازعنوان");
    QVERIFY(insert_agenda_task(QStringLiteral("پیش از آن"), STATUS_OPEN, DAY, QString(), QStringLiteral("نفر"), 3) > 0);
    QVERIFY(insert_agenda_task(
                start + QStringLiteral("🔥").repeated(20000), STATUS_OPEN, DAY, QString(), QStringLiteral("نفر"), 2)
        > 0);
    QVERIFY(insert_agenda_task(QStringLiteral("پس از آن"), STATUS_OPEN, DAY, QString(), QStringLiteral("نفر"), 1) > 0);

    const QString pdf = out_path(QStringLiteral("emoji.pdf"));
    QString error;
    QVERIFY2(agenda_print::save_pdf(JalaliDate::from_text(DAY), pdf, &error), qPrintable(error));
    QStringList pages;
    QVERIFY2(pdf_pages(pdf, &pages, &error), qPrintable(error));
    // The first row, then the long one on a page of its own, then the last.
    QVERIFY2(pages.size() <= 3, qPrintable(QString::number(pages.size())));
    const QString all = pages.join(QString());
    for (const QString& title : { QStringLiteral("پیش از آن"), QStringLiteral("پس از آن"), start })
        QVERIFY2(all.count(comparable(title, true)) == 1, qPrintable(title));
    const qsizetype emoji = all.count(QStringLiteral("🔥"));
    QVERIFY2(emoji > 200 && emoji < 20000, qPrintable(QString::number(emoji)));
    QCOMPARE(all.count(comparable(QStringLiteral("این متن در چاپ نیامده است"), true)), 1);
    QString missing;
    QVERIFY2(letters_back(all, PrintSheet::text_cut_mark(1), &missing), qPrintable(missing));
}

void TestPrinting::a_full_preview_lets_the_events_go_on_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("left to open") << false;
    QTest::newRow("cancelled from its progress dialog") << true;
}

// Qt records a preview's pages on the window's thread, and 40 pages of them stopped the window for
// seconds: no event was handled until the preview was up. The events go on between pages, and the
// progress dialog's cancel closes the preview without showing it.
void TestPrinting::a_full_preview_lets_the_events_go_on()
{
    QFETCH(bool, cancel);
    const qint64 id = insert_task_too_long_for_paper();
    QVERIFY(id > 0);

    // Between the preview's making and its showing, only its pages are painted.
    auto painting = []() {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(),
            [](QWidget* window) { return qobject_cast<QPrintPreviewDialog*>(window) && !window->isVisible(); });
    };
    int ticks = 0;
    QTimer tick;
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, [&]() {
        if (!painting())
            return;
        ++ticks;
        // Each turn here makes the painting last longer, so that its progress dialog shows on any machine.
        if (!qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()))
            QThread::msleep(50);
    });
    bool cancel_pressed = false;
    bool preview_shown = false;
    int preview_pages = -1;
    ModalAnswerer answerer(QMessageBox::Ok, [&](QWidget* modal) {
        if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
            // Only the painting's own dialog: the one of the sheet's reading is left to run.
            if (cancel && !cancel_pressed
                && progress->labelText() == QStringLiteral("در حال آماده کردن پیش\u200Cنمایش…")) {
                if (auto* button = progress->findChild<QPushButton*>()) {
                    cancel_pressed = true;
                    button->click();
                }
            }
            return;
        }
        auto* preview = qobject_cast<QPrintPreviewDialog*>(modal);
        // A preview that is not on the screen is left for the program to close.
        if (!preview || !preview->windowHandle() || !preview->windowHandle()->isExposed())
            return;
        preview_shown = true;
        if (const auto* shown = preview->findChild<QPrintPreviewWidget*>())
            preview_pages = shown->pageCount();
        preview->reject();
    });
    PreviewExposures exposures;
    qApp->installEventFilter(&exposures);
    tick.start();
    task_print::show_preview(nullptr, id);
    tick.stop();
    qApp->removeEventFilter(&exposures);

    QVERIFY2(ticks > 1, qPrintable(QString::number(ticks)));
    QCOMPARE(message_boxes(answerer).size(), 0);
    if (cancel) {
        QVERIFY(cancel_pressed);
        QVERIFY(!preview_shown);
        QCOMPARE(exposures.count, 0);
    } else {
        QVERIFY(preview_shown);
        QCOMPARE(preview_pages, PrintSheet::MAX_PAGES);
        QVERIFY(exposures.count > 0);
    }
}

void TestPrinting::a_cancelled_pdf_leaves_nothing()
{
    PrintSheet sheet;
    sheet.add_text(QStringLiteral("متن"));
    const std::atomic<bool> cancelled { true };
    const QString pdf = out_path(QStringLiteral("cancelled.pdf"));
    QString error;
    QVERIFY(!printing::save_pdf(sheet, pdf, QStringLiteral("چاپ"), &error, &cancelled));
    QVERIFY(!error.isEmpty());
    QCOMPARE(QDir(data->root()).entryList({ QStringLiteral("cancelled*") }, QDir::AllEntries | QDir::Hidden).size(), 0);
}

void TestPrinting::colour_emoji_reach_paper_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("coloured");
    QTest::newRow("pushpin") << QStringLiteral("جلسه 📌 فردا") << true;
    QTest::newRow("flag of two letters") << QStringLiteral("پرچم 🇮🇷") << true;
    QTest::newRow("no emoji") << QStringLiteral("جلسه فردا") << false;
}

// Qt's PDF writer embeds a colour emoji font without its pictures: the page showed a blank where the
// emoji stood. The page as a reader shows it must have colour wherever the title has a colour emoji.
void TestPrinting::colour_emoji_reach_paper()
{
    QFETCH(QString, title);
    QFETCH(bool, coloured);
    QVERIFY(insert_agenda_task(title, STATUS_OPEN, DAY, QString()) > 0);
    const QString pdf = out_path(QStringLiteral("agenda.pdf"));
    QString error;
    QVERIFY2(agenda_print::save_pdf(JalaliDate::from_text(DAY), pdf, &error), qPrintable(error));
    QByteArray ignored;
    const QString image = out_path(QStringLiteral("page"));
    QVERIFY2(run_tool(QStringLiteral("pdftoppm"),
                 { QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                     pdf, image },
                 &ignored, &error),
        qPrintable(error));
    const QImage page(image + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    int colour_pixels = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor pixel = page.pixelColor(x, y);
            const int high = std::max({ pixel.red(), pixel.green(), pixel.blue() });
            const int low = std::min({ pixel.red(), pixel.green(), pixel.blue() });
            colour_pixels += high - low > 80 ? 1 : 0;
        }
    }
    QCOMPARE(colour_pixels > 10, coloured);
}

namespace
{

// A one-page PDF drawing `content`, with a cross-reference table that points at its objects.
QByteArray one_page_pdf(const QByteArray& content)
{
    const QList<QByteArray> objects
        = { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /ColorSpace "
              "<< /CSp /DeviceRGB >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
              "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream" };
    QByteArray pdf("%PDF-1.4\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

void TestPrinting::a_marked_run_is_found_however_its_operators_are_laid_out_data()
{
    QTest::addColumn<QByteArray>("content");
    // The first marker colour: 1/255 red. The plain text around it must stay as it is.
    QTest::newRow("one operator a line") << QByteArray(
        "BT\n/F1 12 Tf\n20 150 Td\n(before) Tj\nET\nq\n/CSp cs 0.003921568 0 0 scn\nBT\n/F1 12 Tf\n"
        "20 100 Td\n(x) Tj\nET\nQ\nBT\n/F1 12 Tf\n20 50 Td\n(after) Tj\nET\n");
    QTest::newRow("all on one line") << QByteArray(
        "BT /F1 12 Tf 20 150 Td (before) Tj ET q /CSp cs 0.003921568 0 0 scn BT /F1 12 Tf 20 100 Td "
        "(x) Tj ET Q BT /F1 12 Tf 20 50 Td (after) Tj ET");
    QTest::newRow("operators split over lines")
        << QByteArray("BT /F1 12 Tf 20 150 Td (before) Tj ET q /CSp cs\n0.003921568\n0\n0\nscn BT /F1 12\nTf 20 100 "
                      "Td (x)\nTj ET\nQ BT /F1 12 Tf 20 50 Td (after) Tj ET");
}

// The run drawn in a marker colour reads back as its cluster's text wherever the writer put the line
// breaks between operators.
void TestPrinting::a_marked_run_is_found_however_its_operators_are_laid_out()
{
    QFETCH(QByteArray, content);
    QByteArray marked = one_page_pdf(content);
    QString error;
    QVERIFY2(pdf_text_layer::mark_clusters(&marked, { QStringLiteral("📌") }, &error), qPrintable(error));
    QFile file(out_path(QStringLiteral("marked.pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(marked), marked.size());
    file.close();
    QByteArray text;
    QVERIFY2(run_tool(QStringLiteral("pdftotext"), { file.fileName(), QStringLiteral("-") }, &text, &error),
        qPrintable(error));
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.mid(0, 3), QStringList({ QStringLiteral("before"), QStringLiteral("📌"), QStringLiteral("after") }));
}

void TestPrinting::an_unexpected_file_is_left_as_it_is_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a PDF") << QByteArray("<html>startxref 12</html>");
    QTest::newRow("table past the end") << QByteArray("%PDF-1.4\n1 0 obj\n<<>>\nendobj\nstartxref\n9999\n%%EOF\n");
    QTest::newRow("object not where the table says")
        << QByteArray("%PDF-1.4\n1 0 obj\n<<>>\nendobj\nxref\n0 2\n0000000000 65535 f \n0000000003 00000 n \n"
                      "trailer\n<< /Size 2 >>\nstartxref\n33\n%%EOF\n");
}

// A file laid out otherwise than Qt writes it is neither changed nor the cause of a crash.
void TestPrinting::an_unexpected_file_is_left_as_it_is()
{
    QFETCH(QByteArray, file);
    QByteArray marked = file;
    QVERIFY(!pdf_text_layer::mark_clusters(&marked, { QStringLiteral("📌") }));
    QCOMPARE(marked, file);
}

void TestPrinting::buttons_are_named_and_reached_by_keyboard()
{
    const qint64 id = insert_agenda_task(QStringLiteral("یک کار"), STATUS_OPEN, DAY, QString());
    auto agenda = std::make_unique<AgendaWindow>();
    auto detail = std::make_unique<TaskDetail>(id);
    auto browser = std::make_unique<AllTasks>();
    const QList<std::pair<QWidget*, QPushButton*>> buttons = { { agenda.get(), agenda->print_button },
        { detail.get(), detail->print_button }, { browser.get(), browser->export_button } };
    const QStringList texts
        = { QStringLiteral("🖨 چاپ"), QStringLiteral("🖨 چاپ"), QStringLiteral("📤 خروجی CSV") };
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        auto [window, button] = buttons[i];
        QVERIFY(button);
        QCOMPARE(button->text(), texts[i]);
        QVERIFY(!button->accessibleName().isEmpty());
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Tab walks the window's focus chain to the button.
        bool reached = false;
        for (QWidget* w = window->nextInFocusChain(); w != window && !reached; w = w->nextInFocusChain())
            reached = w == button;
        QVERIFY(reached);
        window->hide();
    }
}

void TestPrinting::print_buttons_open_the_preview()
{
    const qint64 id = insert_agenda_task(QStringLiteral("یک کار"), STATUS_OPEN, DAY, QString());
    QStringList opened;
    // What each preview shows: its pages, and the paper they are laid out on.
    QStringList shown;
    ModalAnswerer answerer(QMessageBox::Ok, [&](QWidget* modal) {
        opened << QString::fromLatin1(modal->metaObject()->className());
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
            const auto* pages = preview->findChild<QPrintPreviewWidget*>();
            const QPageLayout paper = preview->printer()->pageLayout();
            shown << QStringLiteral("%1 %2 %3")
                         .arg(pages ? pages->pageCount() : -1)
                         .arg(paper.pageSize().id() == QPageSize::A4 ? QStringLiteral("A4") : paper.pageSize().name())
                         .arg(paper.orientation() == QPageLayout::Portrait ? QStringLiteral("portrait")
                                                                           : QStringLiteral("landscape"));
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    auto agenda = std::make_unique<AgendaWindow>();
    agenda->print_button->click();
    auto detail = std::make_unique<TaskDetail>(id);
    detail->print_button->click();
    QCOMPARE(opened, QStringList({ QStringLiteral("QPrintPreviewDialog"), QStringLiteral("QPrintPreviewDialog") }));
    QCOMPARE(shown, QStringList({ QStringLiteral("1 A4 portrait"), QStringLiteral("1 A4 portrait") }));
    QCOMPARE(message_boxes(answerer).size(), 0);
}

void TestPrinting::the_preview_saves_a_pdf()
{
    QVERIFY(insert_agenda_task(QStringLiteral("پروندۀ دبیرخانه"), STATUS_OPEN, JalaliDate::today().to_text(), QString())
        > 0);
    const QString pdf = out_path(QStringLiteral("from-preview.pdf"));
    QStringList answers { pdf };
    const auto choose = file_dialog_answers(&answers);
    QString suggested;
    bool save_pressed = false;
    bool saved_from_preview = false;
    ModalAnswerer answerer(QMessageBox::Ok, [&](QWidget* modal) {
        if (auto* file_dialog = qobject_cast<QFileDialog*>(modal)) {
            suggested = file_dialog->selectedFiles().value(0);
            choose(modal);
            return;
        }
        auto* preview = qobject_cast<QPrintPreviewDialog*>(modal);
        if (!preview)
            return;
        // The preview's own "save as PDF" button, pressed from the event loop so that the dialogs it opens
        // are answered too; once it is done, the preview is closed.
        if (!save_pressed) {
            save_pressed = true;
            bool found = false;
            for (QAction* action : preview->findChildren<QAction*>()) {
                if (action->text() == QStringLiteral("ذخیره PDF")) {
                    found = true;
                    QTimer::singleShot(0, action, [action, &saved_from_preview]() {
                        action->trigger();
                        saved_from_preview = true;
                    });
                }
            }
            if (!found)
                preview->reject();
        } else if (saved_from_preview) {
            preview->reject();
        }
    });
    auto agenda = std::make_unique<AgendaWindow>();
    agenda->print_button->click();
    QVERIFY(saved_from_preview);
    QCOMPARE(QFileInfo(suggested).fileName(), agenda_print::pdf_name(JalaliDate::today()));
    const QList<SeenModal> boxes = message_boxes(answerer);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().text.contains(QDir::toNativeSeparators(pdf)), qPrintable(boxes.first().text));
    QStringList pages;
    QString error;
    QVERIFY2(pdf_pages(pdf, &pages, &error), qPrintable(error));
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages.first().contains(comparable(QStringLiteral("پروندۀ دبیرخانه"), true)));
}

void TestPrinting::export_button_writes_the_shown_list()
{
    for (int n = 1; n <= 5; ++n)
        QVERIFY(
            insert_agenda_task(QStringLiteral("کار %1").arg(n), n % 2 ? STATUS_OPEN : STATUS_DONE, DAY, QString()) > 0);
    auto browser = std::make_unique<AllTasks>();
    browser->status_filter->setCurrentText(STATUS_OPEN);
    QTRY_VERIFY(!browser->searching());
    const QString csv = out_path(QStringLiteral("list.csv"));
    QStringList answers { csv };
    const auto choose = file_dialog_answers(&answers);
    ModalAnswerer answerer(QMessageBox::Ok, [&choose](QWidget* modal) {
        // The progress dialog of a slow export is left to run.
        if (!qobject_cast<QProgressDialog*>(modal))
            choose(modal);
    });
    browser->export_button->click();
    const QList<SeenModal> boxes = message_boxes(answerer);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("3 کار")), qPrintable(boxes.first().text));
    const QByteArray bytes = read_all(csv);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // The header and the three open tasks, newest first as the list shows them.
    const QList<QByteArray> records = bytes.mid(3).split('\n');
    QCOMPARE(records.size(), 5);
    QVERIFY(records[1].startsWith("5,"));
    QVERIFY(records[2].startsWith("3,"));
    QVERIFY(records[3].startsWith("1,"));
}

void TestPrinting::export_cancelled_from_the_dialog()
{
    QVERIFY(insert_agenda_task(QStringLiteral("کار"), STATUS_OPEN, DAY, QString()) > 0);
    // Another program holds the database: the export waits, its progress dialog shows, the user cancels.
    ForeignLock lock(DB_FILE, "BEGIN EXCLUSIVE");
    QVERIFY(lock.ok());
    bool cancelled_by_user = false;
    ModalAnswerer answerer(QMessageBox::Ok, [&](QWidget* modal) {
        if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
            // The dialog's own button, as the user presses it.
            if (auto* cancel = progress->findChild<QPushButton*>()) {
                cancelled_by_user = true;
                cancel->click();
            }
        }
    });
    const QString csv = out_path(QStringLiteral("cancelled.csv"));
    const Result<void> result = csv_export_run::export_to(nullptr, QString(), FILTER_ALL, csv);
    QVERIFY(cancelled_by_user);
    QVERIFY2(result.cancelled(), qPrintable(result.error()));
    const QList<SeenModal> boxes = message_boxes(answerer);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().text.contains(QStringLiteral("لغو")));
    QVERIFY(!QFileInfo::exists(csv));
    QCOMPARE(QDir(data->root()).entryList({ QStringLiteral("cancelled*") }, QDir::AllEntries | QDir::Hidden).size(), 0);
}

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
