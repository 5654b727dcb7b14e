#include "views/rows/task_rows.h"

#include "views/rows/row_measures.h"
#include "views/rows/row_text.h"
#include "views/rows/task_roles.h"

#include "tests/support/test_support.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTest>

#include <cmath>
#include <memory>

// The row delegate must never give a row less height than measuring its text would give, or lines
// are cut off; adding it up from what it knows of each character's font, it gives exactly that height.
class TestTaskRows final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void height_as_measured_data();
    void height_as_measured();
    void every_line_shown_data();
    void every_line_shown();
    void drawn_as_the_style_draws_data();
    void drawn_as_the_style_draws();
    void letters_beyond_the_bmp_data();
    void letters_beyond_the_bmp();
    void a_field_is_one_line_data();
    void a_field_is_one_line();
    void shown_part_is_bounded_data();
    void shown_part_is_bounded();
    void shown_part_keeps_a_text_within_the_bounds_data();
    void shown_part_keeps_a_text_within_the_bounds();
    void sizing_adds_up_the_lines_as_drawing_does_data();
    void sizing_adds_up_the_lines_as_drawing_does();
    void a_new_look_is_drawn_as_the_style_draws_data();
    void a_new_look_is_drawn_as_the_style_draws();
    void a_row_item_answers_as_a_list_item_data();
    void a_row_item_answers_as_a_list_item();
};

namespace
{

// Each row of the shown list against what the style measures for its text: the list gives a row the
// delegate's height, which is exactly the measured one where `exact`, and never less anywhere.
void compare_heights(const QListWidget& list, const TaskRowDelegate& delegate, bool exact)
{
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.font = list.font();
    option.widget = &list;
    QStyledItemDelegate measuring;
    for (int row = 0; row < list.count(); ++row) {
        const QModelIndex index = list.model()->index(row, 0);
        const int measured = measuring.sizeHint(option, index).height();
        const int given = delegate.sizeHint(option, index).height();
        QCOMPARE(list.visualItemRect(list.item(row)).height(), given);
        if (exact)
            QCOMPARE(given, measured);
        else
            QVERIFY2(given >= measured, qPrintable(QStringLiteral("%1 < %2").arg(given).arg(measured)));
    }
}

} // namespace

void TestTaskRows::initTestCase()
{
    test_support::start_up_like_the_program();
}

void TestTaskRows::height_as_measured_data()
{
    QTest::addColumn<bool>("themed");
    QTest::addColumn<QString>("text");

    const QStringList texts = {
        QStringLiteral("📌 title\nوضعیت: باز\nx\ny\n1404/05/10"),
        QStringLiteral("🟠 کار\nمانده از: 1404/05/08\nx\ny"),
        QStringLiteral("✔ کار\nوضعیت: انجام شد\na\nb\nc"),
        // Emoji and another script inside a title, a line of Latin only, an empty last line.
        QStringLiteral("📌 نامه 📦🔥\n你好\nabc\n"),
        QStringLiteral("کاری برای این روز"),
    };
    for (const bool themed : { false, true }) {
        for (int i = 0; i < texts.size(); ++i)
            QTest::addRow("%s text %d", themed ? "themed" : "plain", i) << themed << texts[i];
    }
}

void TestTaskRows::height_as_measured()
{
    QFETCH(bool, themed);
    QFETCH(QString, text);

    QVERIFY(!themed || !test_support::theme_sheet().isEmpty());
    const test_support::SheetGuard guard(themed ? test_support::theme_sheet() : QString());
    QListWidget list;
    list.setLayoutDirection(Qt::RightToLeft);
    auto* delegate = new TaskRowDelegate(&list);
    list.setItemDelegate(delegate);
    // A row of another shape first, so that the one measured is not simply the first one seen.
    list.addItem(QStringLiteral("a\nb"));
    list.addItem(text);
    list.resize(600, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    compare_heights(list, *delegate, themed);
}

// Row texts as the agenda and the browser build them, over titles and senders in every script and
// font a user's data may bring, under the fonts a desktop may give the list. Each row must be exactly
// as tall as the style makes its own text: never shorter, or its last line is cut off.
void TestTaskRows::every_line_shown_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("text");

    const QString theme = test_support::theme_sheet();
    QVERIFY(!theme.isEmpty());
    const QList<std::pair<const char*, QString>> sheets = {
        { "default font", QString() },
        { "theme", theme },
        // The first font of a Linux desktop without the program's own: it lacks "ۀ", "ے", "ہ" and "۔".
        { "DejaVu Sans", QStringLiteral("QWidget { font-family: \"DejaVu Sans\"; font-size: 14px; }") },
        { "Noto Sans", QStringLiteral("QWidget { font-family: \"Noto Sans\"; font-size: 13px; }") },
    };
    const QList<std::pair<const char*, QString>> values = {
        { "ordinary Persian", QStringLiteral("پیگیری پاسخ نامه اداره") },
        { "heh with yeh", QStringLiteral("نامۀ اداره") },
        { "yeh barree", QStringLiteral("ے") },
        { "heh goal", QStringLiteral("مہ") },
        { "full stop", QStringLiteral("تمام۔") },
        { "Arabic ligature", QStringLiteral("ﷺ") },
        { "Latin", QStringLiteral("Agency report") },
        { "emoji", QStringLiteral("📦🔥 بسته") },
        { "emoji with selector", QStringLiteral("✏\uFE0F ویرایش") },
        { "CJK", QStringLiteral("你好 世界") },
        { "combining marks", QStringLiteral("e\u0301\u0302 بِّ") },
        { "Hebrew and digits", QStringLiteral("שלום 123") },
        { "line break in a value", QStringLiteral("سطر\nنامۀ دوم") },
        { "empty", QString() },
    };
    for (const auto& [sheet_name, sheet] : sheets) {
        for (const auto& [value_name, value] : values) {
            TaskRow row;
            row.title = value;
            row.sender = value;
            row.task_type = value;
            row.status = QStringLiteral("در انتظار پیگیری");
            row.next_follow_date = QStringLiteral("1404/05/10");
            QTest::addRow("%s, %s, agenda", sheet_name, value_name) << sheet << agenda_row_text(row, RowKind::Other);
            QTest::addRow("%s, %s, overdue", sheet_name, value_name) << sheet << agenda_row_text(row, RowKind::Overdue);
            QTest::addRow("%s, %s, browser", sheet_name, value_name) << sheet << browser_row_text(row, RowKind::Other);
            row.done_date = QStringLiteral("1404/05/11");
            QTest::addRow("%s, %s, done", sheet_name, value_name) << sheet << browser_row_text(row, RowKind::Done);
        }
        QTest::addRow("%s, trailing empty line", sheet_name) << sheet << QStringLiteral("نامۀ\n");
    }
}

void TestTaskRows::every_line_shown()
{
    QFETCH(QString, sheet);
    QFETCH(QString, text);

    const test_support::SheetGuard guard(sheet);
    QListWidget list;
    list.setLayoutDirection(Qt::RightToLeft);
    auto* delegate = new TaskRowDelegate(&list);
    list.setItemDelegate(delegate);
    // Rows measured before shape what the delegate has learnt of the fonts.
    list.addItem(QStringLiteral("📌 کار\nوضعیت: باز\nنوع: نامه\nشخص: رضا\nپیگیری: 1404/05/10"));
    list.addItem(QStringLiteral("abc 12"));
    list.addItem(text);
    list.resize(600, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    compare_heights(list, *delegate, true);
}

namespace
{

// Pixels that differ by more than the rounding that blending a kept picture onto the list adds to a
// half-covered pixel (the picture's premultiplied colour is rounded once more): two steps of 255 at most.
// Anything drawn differently counts.
int pixels_apart(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int apart = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > 2 || qAbs(qGreen(p) - qGreen(q)) > 2 || qAbs(qBlue(p) - qBlue(q)) > 2)
                ++apart;
        }
    }
    return apart;
}

const QString FIRST_LOOK = QStringLiteral("QListView::item { padding: 2px; color: #101010; background: #ffffff; }");

// One row as the delegate draws it on the list, in a room of its own.
QImage draw_with(const QStyledItemDelegate& delegate, const QListWidget& list, const QModelIndex& index,
    QStyle::State state = QStyle::State_None)
{
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.widget = &list;
    option.rect = QRect(QPoint(3, 5), QSize(560, 130));
    option.state = state | QStyle::State_Enabled;
    option.direction = Qt::RightToLeft;
    option.font = list.font();
    option.displayAlignment = Qt::AlignLeading | Qt::AlignVCenter;
    option.showDecorationSelected = list.style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, &list);
    QImage image(QSize(580, 150), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    return image;
}

} // namespace

void TestTaskRows::drawn_as_the_style_draws_data()
{
    QTest::addColumn<bool>("themed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("background");

    const QList<std::pair<QString, QColor>> rows = {
        { QStringLiteral("📌 نامه\nوضعیت: باز\nنوع: نامه\nشخص: علی\nپیگیری: 1404/05/10"), QColor() },
        { QStringLiteral("🟠 نامه\nمانده از: 1404/05/08\nنوع: تماس\nشخص: x"),
            QColor(QStringLiteral("#ffe5b4")) },
        { QStringLiteral("✔ کار\nوضعیت: انجام شد\nانجام در: 1404/05/09\nنوع: جلسه\nشخص: y"),
            QColor(QStringLiteral("#c8f7c5")) },
        // A title wider than the row, elided; emoji among Latin words, side by side, joined, a flag and
        // a keycap; more lines than the row has room for.
        { QStringLiteral("📌 ") + QStringLiteral("نامهٔ بلند به اداره ").repeated(8) + QStringLiteral("\nوضعیت: باز"),
            QColor() },
        { QStringLiteral(
              "📌 Send 📦🔥 now\nشخص: علی 👨\u200D👩\u200D👧 🇮🇷\nکد: 1\uFE0F\u20E3 ✌🏽"),
            QColor() },
        { QStringLiteral("🟠 کار\n۱\n۲\n۳\n۴\n۵\n۶\n۷\n۸\n۹ 🔥"), QColor(QStringLiteral("#ffe5b4")) },
    };
    for (const bool themed : { false, true }) {
        for (int i = 0; i < rows.size(); ++i)
            QTest::addRow("%s row %d", themed ? "themed" : "plain", i) << themed << rows[i].first << rows[i].second;
    }
}

// Rows are drawn from a kept picture; what shows must be what the style itself draws, in every state a row
// goes through, and a row that changes state or text must never show its earlier picture.
void TestTaskRows::drawn_as_the_style_draws()
{
    QFETCH(bool, themed);
    QFETCH(QString, text);
    QFETCH(QColor, background);

    QVERIFY(!themed || !test_support::theme_sheet().isEmpty());
    const test_support::SheetGuard guard(themed ? test_support::theme_sheet() : QString());
    QListWidget list;
    list.setLayoutDirection(Qt::RightToLeft);
    list.resize(600, 300);
    auto* item = new QListWidgetItem(text);
    if (background.isValid())
        item->setBackground(background);
    list.addItem(item);
    list.addItem(new QListWidgetItem(text + QStringLiteral(" ۲")));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    TaskRowDelegate rows;
    QStyledItemDelegate plain;
    const auto draw = [&](const QStyledItemDelegate& delegate, const QModelIndex& index, QStyle::State state) {
        return draw_with(delegate, list, index, state);
    };

    const QModelIndex first = list.model()->index(0, 0);
    const QModelIndex second = list.model()->index(1, 0);
    const QList<QStyle::State> states
        = { QStyle::State_None, QStyle::State(QStyle::State_Selected | QStyle::State_Active),
              QStyle::State(QStyle::State_HasFocus | QStyle::State_Active), QStyle::State_None };
    for (const QStyle::State state : states) {
        // Twice: once drawn and kept, once from the kept picture.
        const QImage expected = draw(plain, first, state);
        QCOMPARE(pixels_apart(draw(rows, first, state), expected), 0);
        QCOMPARE(pixels_apart(draw(rows, first, state), expected), 0);
        QCOMPARE(pixels_apart(draw(rows, second, state), draw(plain, second, state)), 0);
    }
    item->setText(text + QStringLiteral(" تغییر"));
    QCOMPARE(pixels_apart(draw(rows, first, QStyle::State_None), draw(plain, first, QStyle::State_None)), 0);
}

// Scripts met only beyond the BMP, a letter and then a lower one of the same script: the second letter
// once cleared a table of the script's BMP neighbours that had never been made.
void TestTaskRows::letters_beyond_the_bmp_data()
{
    QTest::addColumn<QString>("title");

    QTest::newRow("Old Italic") << QStringLiteral("\U0001031F\U00010300");
    QTest::newRow("Brahmi") << QStringLiteral("\U00011003\U00011071");
    QTest::newRow("Chakma") << QStringLiteral("\U00011103\U00011147");
    QTest::newRow("Ahom") << QStringLiteral("\U00011700\U00011740");
    QTest::newRow("with spaces and digits") << QStringLiteral("\U0001031F 12 \U00010300 \U00011003 \U00011071");
}

void TestTaskRows::letters_beyond_the_bmp()
{
    QFETCH(QString, title);

    QListWidget list;
    list.setLayoutDirection(Qt::RightToLeft);
    // A list of its own name: measures shared with the other tests' lists would hide the fault.
    list.setObjectName(QStringLiteral("astral_%1").arg(QTest::currentDataTag()));
    auto* delegate = new TaskRowDelegate(&list);
    list.setItemDelegate(delegate);
    TaskRow row;
    row.title = title;
    row.sender = title;
    row.status = QStringLiteral("باز");
    list.addItem(agenda_row_text(row, RowKind::Other));
    list.addItem(title + QStringLiteral(" ") + title);
    list.resize(600, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.viewport()->grab();
    compare_heights(list, *delegate, false);
}

// However many lines or characters a stored value holds, its row shows one line of it.
void TestTaskRows::a_field_is_one_line_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");

    const QString ellipsis = QStringLiteral(" \u2026");
    QTest::newRow("one line") << QStringLiteral("نامه اداره") << QStringLiteral("نامه اداره");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("two lines") << QStringLiteral("خط اول\nخط دوم") << QStringLiteral("خط اول") + ellipsis;
    QTest::newRow("5000 lines") << QStringLiteral("خط\n").repeated(5000) << QStringLiteral("خط") + ellipsis;
    QTest::newRow("CR LF") << QStringLiteral("first\r\nsecond") << QStringLiteral("first") + ellipsis;
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a") + ellipsis;
    QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b") << QStringLiteral("a") + ellipsis;
    QTest::newRow("a line break first") << QStringLiteral("\nبعد") << ellipsis;
    const QString long_line = QStringLiteral("ب").repeated(100000);
    QTest::newRow("100,000 letters") << long_line << long_line.left(MAX_ROW_FIELD_CHARS) + ellipsis;
    const QString exact = QStringLiteral("ب").repeated(MAX_ROW_FIELD_CHARS);
    QTest::newRow("exactly the limit") << exact << exact;
    // An emoji is two UTF-16 units; one that would be cut in half is left out whole.
    const QString emoji = QStringLiteral("a") + QStringLiteral("\U0001F4E6").repeated(MAX_ROW_FIELD_CHARS);
    QTest::newRow("emoji at the limit") << emoji << emoji.left(MAX_ROW_FIELD_CHARS - 1) + ellipsis;
}

void TestTaskRows::a_field_is_one_line()
{
    QFETCH(QString, value);
    QFETCH(QString, shown);

    QCOMPARE(row_field(value), shown);
    TaskRow row;
    row.title = value;
    row.sender = value;
    row.task_type = value;
    row.status = value;
    row.next_follow_date = value;
    row.done_date = value;
    for (const RowKind kind : { RowKind::Other, RowKind::Overdue, RowKind::Done }) {
        QVERIFY(agenda_row_text(row, kind).count(QLatin1Char('\n')) <= 4);
        QVERIFY(browser_row_text(row, kind).count(QLatin1Char('\n')) <= 4);
        QVERIFY(browser_row_text(row, kind).contains(shown));
    }
}

// Whatever text a model gives, the delegate measures and draws no more than the rows' bound.
void TestTaskRows::shown_part_is_bounded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("longest");

    QTest::newRow("short") << QStringLiteral("a\nb") << 2 << 1;
    QTest::newRow("many lines") << QStringLiteral("x\n").repeated(5000) << int(RowMeasures::MAX_LINES) << 1;
    QTest::newRow("a long line") << QStringLiteral("ب").repeated(50000) << 1 << int(RowMeasures::MAX_LINE_CHARS);
    QTest::newRow("long lines") << (QStringLiteral("ب").repeated(5000) + QStringLiteral("\u2028")).repeated(100)
                                << int(RowMeasures::MAX_LINES) << int(RowMeasures::MAX_LINE_CHARS);
    QTest::newRow("emoji across the limit")
        << QStringLiteral("\U0001F525").repeated(5000) << 1 << int(RowMeasures::MAX_LINE_CHARS);
}

void TestTaskRows::shown_part_is_bounded()
{
    QFETCH(QString, text);
    QFETCH(int, lines);
    QFETCH(int, longest);

    const QString shown = RowMeasures::shown_part(text);
    QString with_feeds = shown;
    with_feeds.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    const QStringList shown_lines = with_feeds.split(QLatin1Char('\n'));
    QCOMPARE(shown_lines.size(), lines);
    QVERIFY(text.startsWith(shown_lines.first()));
    qsizetype widest = 0;
    for (const QString& line : shown_lines) {
        widest = std::max(widest, line.size());
        // No half of a surrogate pair at the end of a cut line.
        QVERIFY(line.isEmpty() || !line.back().isHighSurrogate());
    }
    QVERIFY(widest <= longest);
    QVERIFY(widest >= longest - 1);
}

// A text the rows show whole is given back as it is; one a line or a character past a bound is cut there.
void TestTaskRows::shown_part_keeps_a_text_within_the_bounds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    const qsizetype lines = RowMeasures::MAX_LINES;
    const qsizetype chars = RowMeasures::MAX_LINE_CHARS;
    const QString line = QStringLiteral("ب").repeated(chars);
    const QString most = (QStringLiteral("x\n").repeated(lines - 1) + QStringLiteral("x"));
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("a row of the agenda") << QStringLiteral("📌 کار\nوضعیت: باز\nنوع: نامه\nشخص: رضا\nپیگیری: 1404/05/10")
                                         << QStringLiteral(
                                                "📌 کار\nوضعیت: باز\nنوع: نامه\nشخص: رضا\nپیگیری: 1404/05/10");
    QTest::newRow("as many lines as shown") << most << most;
    QTest::newRow("an empty line past them") << most + QStringLiteral("\n") << most;
    QTest::newRow("separators") << QStringLiteral("a\u2028\u2028b\n") << QStringLiteral("a\u2028\u2028b\n");
    QTest::newRow("lines as long as shown") << line + QStringLiteral("\n") + line << line + QStringLiteral("\n") + line;
    QTest::newRow("a character past them")
        << line + QStringLiteral("\n") + line + QStringLiteral("ب") << line + QStringLiteral("\n") + line;
}

void TestTaskRows::shown_part_keeps_a_text_within_the_bounds()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    QCOMPARE(RowMeasures::shown_part(text), shown);
}

// A row is sized by its height alone and drawn from its lines: both add up the same height, row after
// row, whatever the rows before them taught the measures of the fonts.
void TestTaskRows::sizing_adds_up_the_lines_as_drawing_does_data()
{
    QTest::addColumn<QString>("sheet");

    QTest::newRow("default font") << QString();
    QTest::newRow("theme") << test_support::theme_sheet();
    QTest::newRow("DejaVu Sans") << QStringLiteral("QWidget { font-family: \"DejaVu Sans\"; font-size: 14px; }");
}

void TestTaskRows::sizing_adds_up_the_lines_as_drawing_does()
{
    QFETCH(QString, sheet);

    const test_support::SheetGuard guard(sheet);
    QListWidget list;
    list.setLayoutDirection(Qt::RightToLeft);
    list.ensurePolished();
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.font = list.font();
    option.widget = &list;
    RowMeasures sizing(option, list.style());
    RowMeasures drawing(option, list.style());
    const QStringList values = { QStringLiteral("پیگیری پاسخ نامه اداره"), QStringLiteral("نامۀ اداره ے مہ تمام۔"),
        QStringLiteral("Agency report 12"), QStringLiteral("📦🔥 بسته ✏\uFE0F"), QStringLiteral("你好 世界"),
        QStringLiteral("e\u0301\u0302 بِّ שלום"), QStringLiteral("\U0001031F 12 \U00010300 \U00011003 \U00011071"),
        QStringLiteral("سطر\nنامۀ دوم"), QString() };
    QStringList texts;
    for (const QString& value : values) {
        TaskRow row;
        row.title = value;
        row.sender = value;
        row.task_type = value;
        row.status = QStringLiteral("در انتظار پیگیری");
        row.next_follow_date = QStringLiteral("1404/05/10");
        texts << agenda_row_text(row, RowKind::Other) << browser_row_text(row, RowKind::Overdue) << value
              << value + QStringLiteral("\n");
    }
    for (const QString& text : texts) {
        const QString shown = RowMeasures::shown_part(text);
        const RowMeasures::Scan lines = drawing.scan(shown);
        QCOMPARE(sizing.scan(shown, true).height, lines.height);
        int added = 0;
        for (const RowMeasures::LineMetrics& line : lines.lines)
            added += int(std::ceil(line.ascent + line.descent));
        QCOMPARE(lines.height, added);
    }
}

// A sheet replaced at run time, and a new font size: rows are sized and drawn as the style now does,
// never from what was measured or kept under the earlier look.
void TestTaskRows::a_new_look_is_drawn_as_the_style_draws_data()
{
    QTest::addColumn<QString>("next_sheet");

    QTest::newRow("padding and colours") << QStringLiteral(
        "QListView::item { padding: 14px 6px; color: #a01010; background: #eeeeff; }");
    QTest::newRow("font size") << FIRST_LOOK + QStringLiteral(" QListView { font-size: 23px; }");
    QTest::newRow("the same sheet again") << FIRST_LOOK;
    QTest::newRow("no sheet") << QString();
}

void TestTaskRows::a_new_look_is_drawn_as_the_style_draws()
{
    QFETCH(QString, next_sheet);

    const test_support::SheetGuard guard(FIRST_LOOK);
    QListWidget list;
    list.setLayoutDirection(Qt::RightToLeft);
    auto* delegate = new TaskRowDelegate(&list);
    list.setItemDelegate(delegate);
    list.addItem(QStringLiteral("📌 نامه 📦\nوضعیت: باز\nنوع: نامه\nشخص: علی\nپیگیری: 1404/05/10"));
    list.addItem(QStringLiteral("کار\nدوم"));
    list.resize(600, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QModelIndex first_row = list.model()->index(0, 0);
    QStyledItemDelegate plain;
    // Measured and kept under the first look.
    compare_heights(list, *delegate, true);
    QCOMPARE(pixels_apart(draw_with(*delegate, list, first_row), draw_with(plain, list, first_row)), 0);

    qApp->setStyleSheet(next_sheet);
    QCoreApplication::processEvents();
    compare_heights(list, *delegate, true);
    QCOMPARE(pixels_apart(draw_with(*delegate, list, first_row), draw_with(plain, list, first_row)), 0);

    // The application's font, changed under the sheet.
    QFont font = QApplication::font();
    const QFont before = font;
    font.setPixelSize(31);
    QApplication::setFont(font);
    QCoreApplication::processEvents();
    compare_heights(list, *delegate, true);
    QCOMPARE(pixels_apart(draw_with(*delegate, list, first_row), draw_with(plain, list, first_row)), 0);
    QApplication::setFont(before);
}

void TestTaskRows::a_row_item_answers_as_a_list_item_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("follow");
    QTest::addColumn<QColor>("background");

    const QString today = QStringLiteral("1405/09/27");
    TaskRow row;
    auto background = [&](const QString& status, const QString& follow) {
        row.status = status;
        row.next_follow_date = follow;
        return row_background(row, row_kind(row, today));
    };
    QTest::newRow("done") << STATUS_DONE << QString() << background(STATUS_DONE, QString());
    QTest::newRow("overdue") << STATUS_OPEN << QStringLiteral("1405/09/01")
                             << background(STATUS_OPEN, QStringLiteral("1405/09/01"));
    QTest::newRow("awaiting") << STATUS_AWAITING << today << background(STATUS_AWAITING, today);
    QTest::newRow("open, the list's own background") << STATUS_OPEN << today << QColor();
}

// What a list, a drag and a screen reader ask of a row: its text, its id and its background, from a
// row that keeps them in members of its own.
void TestTaskRows::a_row_item_answers_as_a_list_item()
{
    QFETCH(QString, status);
    QFETCH(QString, follow);
    QFETCH(QColor, background);

    TaskRow row;
    row.id = 4242;
    row.title = QStringLiteral("نامهٔ <b>شعبه</b>");
    row.status = status;
    row.next_follow_date = follow;
    const RowKind kind = row_kind(row, QStringLiteral("1405/09/27"));
    const QString text = agenda_row_text(row, kind);

    QListWidget list;
    list.addItem(make_task_item(row, text, kind));
    QListWidgetItem* item = list.item(0);
    const QModelIndex index = list.model()->index(0, 0);
    QCOMPARE(index.data(Qt::DisplayRole).toString(), text);
    QCOMPARE(item->text(), text);
    QCOMPARE(index.data(TaskIdRole).toLongLong(), 4242);
    QCOMPARE(index.data(Qt::BackgroundRole).isValid(), background.isValid());
    if (background.isValid())
        QCOMPARE(item->background().color(), background);

    // A drag carries the row's roles as the model encodes them: the id must be among them.
    QCOMPARE(list.model()->itemData(index).value(TaskIdRole).toLongLong(), 4242);

    const std::unique_ptr<QListWidgetItem> copy(item->clone());
    QCOMPARE(copy->text(), text);
    QCOMPARE(copy->data(TaskIdRole).toLongLong(), 4242);
    QCOMPARE(copy->data(Qt::BackgroundRole), item->data(Qt::BackgroundRole));

    // A change of text reaches the list, as any item's does.
    int changed = 0;
    connect(&list, &QListWidget::itemChanged, &list, [&changed] { ++changed; });
    item->setText(QStringLiteral("تازه"));
    QCOMPARE(changed, 1);
    QCOMPARE(index.data(Qt::DisplayRole).toString(), QStringLiteral("تازه"));
    item->setBackground(QColor(Qt::red));
    QCOMPARE(changed, 2);
    QCOMPARE(index.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
    item->setData(Qt::BackgroundRole, QColor(Qt::blue));
    QCOMPARE(index.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::blue));
    item->setBackground(QColor(Qt::red));

    const std::unique_ptr<QListWidgetItem> changed_copy(item->clone());
    QCOMPARE(changed_copy->text(), QStringLiteral("تازه"));
    QCOMPARE(changed_copy->background().color(), QColor(Qt::red));
}

QTEST_MAIN(TestTaskRows)
#include "tst_task_rows.moc"
