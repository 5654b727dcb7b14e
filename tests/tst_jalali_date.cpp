/*
 * Tests JalaliDate against expectations that come from two tab-separated reference tables, from
 * QDate arithmetic, or from dates written out by hand. The helpers in the unnamed namespace never
 * call JalaliDate, so a mistake in its arithmetic cannot slip into the values it is compared with.
 * The first tests walk the tables row by row; the later ones are data-driven, where a slot ending
 * in _data fills rows, mostly with dates as text, and the slot of the same name parses them and
 * compares the results. The tables are cached in function-local statics by the lookup helpers and
 * must be in ascending date order. Weekdays count from 0 for Saturday to 6 for Friday.
 */
#include "platform/calendar/jalali_date.h"
#include "tests/support/store_support.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <limits>
#include <utility>

namespace
{

// Reads a tab-separated reference table, skipping comments and the header line.
QList<QStringList> read_table(const QString& name)
{
    QList<QStringList> rows;
    QFile file(test_support::jalali_table(name));
    // A table that cannot be opened gives an empty list, not an error, so callers have to check
    // what they got. A loop over an empty table would otherwise pass without comparing anything.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    bool header = true;
    while (!file.atEnd()) {
        // Trimming removes the line ending, but also tabs at either end. A row whose last column
        // is empty would therefore lose that column and fail the column counts checked by the
        // callers.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Blank lines and '#' lines are skipped before this test, so the header is the first line
        // that holds real content, wherever it stands in the file.
        if (header) {
            header = false;
            continue;
        }
        rows << line.split(QLatin1Char('\t'));
    }
    return rows;
}

// A Jalali day as the reference tables give it.
struct ReferenceDay {
    QString text;
    int weekday = -1;
};

// The Jalali day of a Gregorian date, found in the table of years alone: the year whose first day
// is the latest on or before the date, then the months of that year (six of 31 days, five of 30,
// and the last as long as the table says), the weekday counted on from the year's first day.
ReferenceDay reference_day(const QDate& gregorian)
{
    // Read once, on the first call, and kept for the whole run. The pointer taken below points
    // into this list, so it stays valid for the rest of the function.
    static const QList<QStringList> years = read_table(QStringLiteral("jalali-years.tsv"));
    const QStringList* found = nullptr;
    // There is no early exit: each matching row replaces the one before, so the last match wins.
    // That is the latest year only because the rows are in ascending order. The column count is
    // tested first, which keeps row[2] in bounds.
    for (const QStringList& row : years) {
        if (row.size() == 5 && QDate::fromString(row[2], Qt::ISODate) <= gregorian)
            found = &row;
    }
    // A date before the first year in the table has no row. The result then has empty text and
    // weekday -1, which known_dates() reports as a date the tables do not hold.
    if (!found)
        return {};
    const QStringList& row = *found;
    const int year = row[0].toInt();
    const QDate nowruz = QDate::fromString(row[2], Qt::ISODate);
    // Counted from zero: the first day of the year is day 0. For 2026-12-15 in the year that
    // begins on 2026-03-21 this is 269.
    const qint64 day_of_year = nowruz.daysTo(gregorian);
    const int month_lengths[12] = { 31, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, row[4].toInt() };
    qint64 left = day_of_year;
    // Whole months are taken off until the rest fits into one. With 269 days, the six months of 31
    // leave 83 and two of 30 leave 23, so the date falls in month 9. Since the count starts at
    // zero, the day is 23 + 1 = 24, giving 1405/09/24. The weekday is (0 + 269) % 7 = 3.
    for (int month = 1; month <= 12; ++month) {
        if (left < month_lengths[month - 1]) {
            return { QStringLiteral("%1/%2/%3")
                         .arg(year, 4, 10, QLatin1Char('0'))
                         .arg(month, 2, 10, QLatin1Char('0'))
                         .arg(int(left) + 1, 2, 10, QLatin1Char('0')),
                int((row[3].toInt() + day_of_year) % 7) };
        }
        left -= month_lengths[month - 1];
    }
    return {}; // after the last day of the last year in the table
}

// One month as the table of month starts gives it.
struct ReferenceMonth {
    int year = 0;
    int month = 0;
    QDate first; // Gregorian date of its day 1
    int length = 0;
};

// Every month of the table of month starts, in order.
const QList<ReferenceMonth>& reference_months()
{
    // Built once by the lambda on the first call. Callers receive a reference to this one list, so
    // positions from reference_month_index() stay usable throughout the run.
    static const QList<ReferenceMonth> months = [] {
        QList<ReferenceMonth> result;
        for (const QStringList& row : read_table(QStringLiteral("jalali-months.tsv"))) {
            const QStringList parts = row.value(0).split(QLatin1Char('/'));
            // One malformed row discards the whole table instead of leaving a gap. Tests that read
            // months[i + 1] as the following month depend on there being no gap, and with an empty
            // list their index checks fail visibly.
            if (row.size() != 4 || parts.size() != 3)
                return QList<ReferenceMonth>();
            result.append(
                { parts[0].toInt(), parts[1].toInt(), QDate::fromString(row[1], Qt::ISODate), row[3].toInt() });
        }
        return result;
    }();
    return months;
}

// The position of a month in reference_months(), -1 when the table does not hold it.
int reference_month_index(int year, int month)
{
    const QList<ReferenceMonth>& months = reference_months();
    for (int i = 0; i < months.size(); ++i) {
        if (months[i].year == year && months[i].month == month)
            return i;
    }
    return -1;
}

// Whether the table of years calls `year` a leap year, and how long it makes Esfand.
std::pair<bool, int> reference_leap(int year)
{
    static const QList<QStringList> years = read_table(QStringLiteral("jalali-years.tsv"));
    for (const QStringList& row : years) {
        if (row.size() == 5 && row[0].toInt() == year)
            return { row[1] == QLatin1String("1"), row[4].toInt() };
    }
    // A length of 0 marks a year that is not in the table. The flag alone cannot tell such a year
    // from a common one, so callers check the length.
    return { false, 0 };
}

// Pads the year to four digits and the month and day to two, the one form JalaliDate::from_text()
// is expected to accept; year 1 becomes 0001. Nothing is checked here, so an impossible day is
// written out as given.
QString date_text(int year, int month, int day)
{
    return QStringLiteral("%1/%2/%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

// Day `day` of a month of the table, cut to the month's length as the table gives it.
QString clamped_day(const ReferenceMonth& month, int day)
{
    return date_text(month.year, month.month, std::min(day, month.length));
}

// The Gregorian counterpart of clamped_day(), cut by the same rule so that both name the same day.
// Day 1 is `first` itself, hence the - 1: day 31 of a 30-day month is cut to 30 and lies 29 days
// after the first.
QDate clamped_gregorian(const ReferenceMonth& month, int day)
{
    return month.first.addDays(std::min(day, month.length) - 1);
}

// The Jalali date text of a Gregorian date, from the table of month starts.
QString reference_text(const QDate& gregorian)
{
    for (const ReferenceMonth& month : reference_months()) {
        const qint64 offset = month.first.daysTo(gregorian);
        // The offset is counted from zero, so a month of 30 days covers offsets 0 to 29, and
        // offset 30 already belongs to the next month. A date outside the table matches no month
        // and gives empty text, which next_after() refuses as an expectation.
        if (offset >= 0 && offset < month.length)
            return date_text(month.year, month.month, int(offset) + 1);
    }
    return {};
}

using Repeat = JalaliDate::Repeat;

} // namespace

// Test columns carry their values by meta-type, so the rule enum has to be registered before
// addColumn and QFETCH can use it. The macro specialises a Qt template and must stand outside any
// namespace, after the types are complete.
Q_DECLARE_METATYPE(ReferenceDay)
Q_DECLARE_METATYPE(JalaliDate::Repeat)

class TestJalaliDate final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots through the meta-object and runs them in the order declared. A
    // slot whose name ends in _data is not a test: it runs before its partner and supplies the
    // rows.
    void every_year_matches_the_reference();
    void every_month_start_matches_the_reference();
    void every_day_matches_the_reference();
    void known_dates_data();
    void known_dates();
    void adding_days_data();
    void adding_days();
    void far_outside_the_range_saturates();
    void text_round_trip_data();
    void text_round_trip();
    void backup_stamp();

    void monthly_over_every_month_end_data();
    void monthly_over_every_month_end();
    void yearly_over_every_year_data();
    void yearly_over_every_year();
    void repeating_sequences_data();
    void repeating_sequences();
    void next_after_data();
    void next_after();
    void next_after_agrees_with_stepping_data();
    void next_after_agrees_with_stepping();
    void repeating_saturates_at_the_last_day_data();
    void repeating_saturates_at_the_last_day();
    void nothing_follows_without_a_rule_or_a_date_data();
    void nothing_follows_without_a_rule_or_a_date();
};

void TestJalaliDate::every_year_matches_the_reference()
{
    const QList<QStringList> rows = read_table(QStringLiteral("jalali-years.tsv"));
    // The exact count matters, because an unreadable table comes back empty and the loop below
    // would then pass without a single comparison.
    QVERIFY2(rows.size() == 3177, "the reference table of years 1 to 3177 is missing or short");
    for (const QStringList& row : rows) {
        QCOMPARE(row.size(), 5);
        const int year = row[0].toInt();
        const QDate nowruz = QDate::fromString(row[2], Qt::ISODate);
        QVERIFY(nowruz.isValid());
        const JalaliDate first = JalaliDate::from_ymd(year, 1, 1);
        QVERIFY2(first.to_gregorian() == nowruz, qPrintable(QStringLiteral("year %1").arg(year)));
        QVERIFY2(JalaliDate::is_leap_year(year) == (row[1] == QLatin1String("1")),
            qPrintable(QStringLiteral("leap year %1").arg(year)));
        QCOMPARE(first.weekday(), row[3].toInt());
        // Month 12 is the only month whose length depends on the year, so comparing it covers what
        // a leap year changes.
        QCOMPARE(JalaliDate::month_length(year, 12), row[4].toInt());
        // The Gregorian date converts back to the same Jalali day.
        QCOMPARE(JalaliDate::from_gregorian(nowruz), first);
        // The day before a new year belongs to the year before. Year 1 has none before it:
        // add_days() stops at the first supported day, so the year stays 1.
        QCOMPARE(first.add_days(-1).year(), year - 1 == 0 ? 1 : year - 1);
    }
}

void TestJalaliDate::every_month_start_matches_the_reference()
{
    const QList<QStringList> rows = read_table(QStringLiteral("jalali-months.tsv"));
    // The loose lower bound only rules out a missing or badly truncated table. The exact extent is
    // settled in every_day_matches_the_reference(), which counts the days.
    QVERIFY2(rows.size() > 2000, "the reference table of month starts is missing or short");
    for (const QStringList& row : rows) {
        const JalaliDate date = JalaliDate::from_text(row[0]);
        QVERIFY2(date.is_valid(), qPrintable(row[0]));
        QCOMPARE(date.to_gregorian(), QDate::fromString(row[1], Qt::ISODate));
        QCOMPARE(date.weekday(), row[2].toInt());
        QCOMPARE(JalaliDate::month_length(date.year(), date.month()), row[3].toInt());
        // The last day of the month is followed by day 1 of the next.
        const JalaliDate last = JalaliDate::from_ymd(date.year(), date.month(), row[3].toInt());
        // Together with the next check this pins the month's length from both sides: the last day
        // is directly followed by a day 1, and a day one past the length is refused, not rolled
        // over into the next month.
        QCOMPARE(last.add_days(1).day(), 1);
        QCOMPARE(JalaliDate::from_ymd(date.year(), date.month(), row[3].toInt() + 1).is_valid(), false);
    }
}

// Every day from the first month in the table of months to the last one's end, against that table:
// the month's first day plus the days since, the weekday counted on from the month's.
void TestJalaliDate::every_day_matches_the_reference()
{
    const QList<QStringList> rows = read_table(QStringLiteral("jalali-months.tsv"));
    QVERIFY2(rows.size() > 2000, "the reference table of month starts is missing or short");
    int days = 0;
    for (const QStringList& row : rows) {
        QCOMPARE(row.size(), 4);
        const QStringList parts = row[0].split(QLatin1Char('/'));
        QCOMPARE(parts.size(), 3);
        const QDate start = QDate::fromString(row[1], Qt::ISODate);
        for (int day = 1; day <= row[3].toInt(); ++day) {
            const QDate gregorian = start.addDays(day - 1);
            // Year and month are taken as the table writes them and only the day is formatted, so
            // the text compared with to_text() owes nothing to the code under test.
            const QString text = parts[0] + QLatin1Char('/') + parts[1] + QLatin1Char('/')
                + QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'));
            const JalaliDate date = JalaliDate::from_gregorian(gregorian);
            // Checks three things for each day: Gregorian to text, the weekday, and text back to
            // Gregorian. In a month that starts on weekday 5, day 4 is (5 + 4 - 1) % 7 = 1, a
            // Sunday. One condition with its own message lets a failure name the exact day.
            if (date.to_text() != text || date.weekday() != (row[2].toInt() + day - 1) % 7
                || JalaliDate::from_text(text).to_gregorian() != gregorian) {
                QFAIL(qPrintable(QStringLiteral("%1 is %2 (weekday %3), the table says %4")
                                     .arg(gregorian.toString(Qt::ISODate), date.to_text())
                                     .arg(date.weekday())
                                     .arg(text)));
            }
            ++days;
        }
    }
    // Years 1300 to 1500 hold 73,414 days.
    QCOMPARE(days, int(QDate(1921, 3, 21).daysTo(QDate(2122, 3, 21))));
}

void TestJalaliDate::known_dates_data()
{
    QTest::addColumn<QDate>("gregorian");
    QTest::addColumn<QString>("jalali");
    QTest::addColumn<int>("weekday");
    QTest::newRow("1405 new year, a Saturday") << QDate(2026, 3, 21) << "1405/01/01" << 0;
    QTest::newRow("today in this project") << QDate(2026, 12, 15) << "1405/09/24" << 3;
    QTest::newRow("a Friday") << QDate(2026, 12, 18) << "1405/09/27" << 6;
    QTest::newRow("leap day 1403/12/30") << QDate(2025, 3, 20) << "1403/12/30" << 5;
    // Beyond the table of months, where only the table of years speaks.
    const QList<QDate> far
        = { QDate(622, 3, 22), QDate(1000, 7, 4), QDate(2800, 9, 23), QDate(3798, 3, 1), QDate(3799, 3, 19) };
    for (const QDate& gregorian : far) {
        const ReferenceDay day = reference_day(gregorian);
        // The date goes in through "%s" because addRow takes a printf-style format for the row's
        // name.
        QTest::addRow("%s", qPrintable(gregorian.toString(Qt::ISODate))) << gregorian << day.text << day.weekday;
    }
}

void TestJalaliDate::known_dates()
{
    QFETCH(QDate, gregorian);
    QFETCH(QString, jalali);
    QFETCH(int, weekday);
    // An invalid date is written as empty text, so without this check an empty expectation could
    // match a failed conversion and the row would pass for the wrong reason.
    QVERIFY2(!jalali.isEmpty(), "the reference tables do not hold this date");
    const JalaliDate date = JalaliDate::from_gregorian(gregorian);
    QCOMPARE(date.to_text(), jalali);
    QCOMPARE(date.weekday(), weekday);
    QCOMPARE(JalaliDate::from_text(jalali).to_gregorian(), gregorian);
}

void TestJalaliDate::adding_days_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<qint64>("days");
    QTest::addColumn<QString>("expected");
    // The casts to qint64 are required: the column has that type, and Qt Test compares types at
    // run time, so a plain int would be rejected. daysTo() already returns qint64 and needs none.
    QTest::newRow("across a common year's end") << "1404/12/29" << qint64(1) << "1405/01/01";
    QTest::newRow("across a leap year's end") << "1403/12/29" << qint64(1) << "1403/12/30";
    QTest::newRow("back across the year") << "1405/01/01" << qint64(-1) << "1404/12/29";
    QTest::newRow("month 6 to 7") << "1405/06/31" << qint64(1) << "1405/07/01";
    // Works out to 1407/09/25: 1405 and 1406 take 365 days each, leaving 270; six months of 31
    // leave 84 and two of 30 leave 24, counted from zero.
    QTest::newRow("a thousand days") << "1405/01/01" << qint64(1000)
                                     << reference_day(QDate(2026, 3, 21).addDays(1000)).text;
    QTest::newRow("half a million days back")
        << "1405/01/01" << qint64(-500000) << reference_day(QDate(2026, 3, 21).addDays(-500000)).text;
    QTest::newRow("to the last supported day")
        << "1405/01/01" << QDate(2026, 3, 21).daysTo(QDate(3799, 3, 19)) << reference_day(QDate(3799, 3, 19)).text;
}

void TestJalaliDate::adding_days()
{
    QFETCH(QString, start);
    QFETCH(qint64, days);
    QFETCH(QString, expected);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(JalaliDate::from_text(start).add_days(days).to_text(), expected);
}

void TestJalaliDate::far_outside_the_range_saturates()
{
    const JalaliDate today = JalaliDate::from_text(QStringLiteral("1405/09/24"));
    // A plain signed addition of this value to any positive day number would overflow, so
    // add_days() has to limit the result to the supported range, not merely add and check
    // afterwards.
    const JalaliDate last = today.add_days(std::numeric_limits<qint64>::max());
    QCOMPARE(last.year(), JalaliDate::MAX_YEAR);
    QCOMPARE(last.month(), 12);
    // This is what shows that `last` is the final day of its year: any earlier day would move on
    // by one. The day number need not be written here.
    QCOMPARE(last.add_days(1), last);
    const JalaliDate first = today.add_days(std::numeric_limits<qint64>::min());
    QCOMPARE(first.to_text(), QStringLiteral("0001/01/01"));
    QCOMPARE(first.add_days(-1), first);
    // Moving a date stops at the ends of the range, but building one from outside the range gives
    // an invalid date. These three lines hold the two behaviours apart.
    QVERIFY(!JalaliDate::from_ymd(JalaliDate::MAX_YEAR + 1, 1, 1).is_valid());
    QVERIFY(!JalaliDate::from_ymd(0, 1, 1).is_valid());
    QVERIFY(!JalaliDate::from_gregorian(QDate(9999, 1, 1)).is_valid());
}

void TestJalaliDate::text_round_trip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ordinary") << "1405/06/01" << true;
    QTest::newRow("year one") << "0001/01/01" << true;
    // The text form is strict: each field has its full width, even where the value itself would be
    // clear.
    QTest::newRow("one-digit month") << "1405/6/01" << false;
    QTest::newRow("day 31 of month 7") << "1405/07/31" << false;
    // QChar::isDigit() is true for these characters, so a parser that relied on it would let them
    // through. Only ASCII digits are accepted.
    QTest::newRow("Persian digits") << QStringLiteral("۱۴۰۵/۰۶/۰۱") << false;
    QTest::newRow("empty") << "" << false;
}

void TestJalaliDate::text_round_trip()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const JalaliDate date = JalaliDate::from_text(text);
    QCOMPARE(date.is_valid(), valid);
    if (valid)
        QCOMPARE(date.to_text(), text);
}

void TestJalaliDate::backup_stamp()
{
    // 2026-08-23 lies 155 days after 1405/01/01, exactly five months of 31, which makes it day 1
    // of month 6. The single-digit hour, minute and second show that each field is padded, so
    // stamps sort as text in order of time.
    const JalaliDateTime stamp = JalaliDateTime::from_local(QDateTime(QDate(2026, 8, 23), QTime(9, 5, 3)));
    QCOMPARE(stamp.to_stamp(), QStringLiteral("1405-06-01_09-05-03"));
}

// A monthly rule steps from each month of 1399 to 1410 into the next: the anchor's day, cut to the
// target month's length as the table of month starts gives it, on the Gregorian day the table puts it.
void TestJalaliDate::monthly_over_every_month_end_data()
{
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QDate>("expected_gregorian");

    const QList<ReferenceMonth>& months = reference_months();
    const int start = reference_month_index(1399, 1);
    const int end = reference_month_index(1410, 12);
    // The loop reads months[i + 1], so the table must reach at least one month past 1410/12.
    QVERIFY2(start >= 0 && end > start && end + 1 < months.size(), "the table of month starts misses 1399 to 1411");
    for (int i = start; i <= end; ++i) {
        // Day 1 and day 29 exist in every month. Day 30 is cut only in a common Esfand, and day 31
        // in each of the months 7 to 12.
        for (const int day : { 1, 29, 30, 31 }) {
            // Farvardin has 31 days, so every anchor day is a real date there.
            const QString anchor = date_text(1399, 1, day);
            // Both `from` and `expected` are cut separately from the same anchor day. With day 31,
            // the step out of 1404/12/29 must give 1405/01/31, which is 2026-04-20. A step that
            // took its day from `from` would give the 29th.
            QTest::addRow("%d/%02d, day %d", months[i].year, months[i].month, day)
                << anchor << clamped_day(months[i], day) << clamped_day(months[i + 1], day)
                << clamped_gregorian(months[i + 1], day);
        }
    }
}

void TestJalaliDate::monthly_over_every_month_end()
{
    QFETCH(QString, anchor);
    QFETCH(QString, from);
    QFETCH(QString, expected);
    QFETCH(QDate, expected_gregorian);

    // The date supplies the month to step from and the anchor supplies the day. When `from` has
    // already been cut, only the anchor still knows the intended day.
    const JalaliDate next
        = JalaliDate::next_occurrence(JalaliDate::from_text(from), Repeat::Monthly, JalaliDate::from_text(anchor));
    QCOMPARE(next.to_text(), expected);
    QCOMPARE(next.to_gregorian(), expected_gregorian);
}

// A yearly rule steps from each year of 1399 to 1410 into the next, for anchors on month ends and on
// a leap year's 30 Esfand, which the table of years says exists in leap years alone.
void TestJalaliDate::yearly_over_every_year_data()
{
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QDate>("expected_gregorian");

    const QList<ReferenceMonth>& months = reference_months();
    // Only 30 Esfand is ever cut in a yearly step. The others exist in every year: the ends of a
    // 31-day and a 30-day month, the last day of a common year, and the first day of any year.
    const QList<std::pair<int, int>> anchors = { { 12, 30 }, { 12, 29 }, { 6, 31 }, { 7, 30 }, { 1, 1 } };
    for (int year = 1399; year <= 1410; ++year) {
        // The two tables agree on Esfand, so the expectations below hold by either.
        const auto [leap, esfand_days] = reference_leap(year);
        const int esfand = reference_month_index(year, 12);
        QVERIFY2(esfand >= 0 && months[esfand].length == esfand_days && esfand_days == (leap ? 30 : 29),
            qPrintable(QStringLiteral("the tables disagree on Esfand %1").arg(year)));
        for (const auto& [month, day] : anchors) {
            const int here = reference_month_index(year, month);
            // For 1410 this looks up a month of 1411, so the table of months has to reach beyond
            // the years being tested.
            const int there = reference_month_index(year + 1, month);
            QVERIFY(here >= 0 && there >= 0);
            // 1399 was a leap year: its 30 Esfand is a real date.
            const QString anchor = date_text(1399, month, day);
            // For 30 Esfand the row for 1407 goes from 1407/12/29 to 1408/12/30: the day cut in
            // common years has to come back in a leap year.
            QTest::addRow("%d, anchor %s", year, qPrintable(anchor))
                << anchor << clamped_day(months[here], day) << clamped_day(months[there], day)
                << clamped_gregorian(months[there], day);
        }
    }
}

void TestJalaliDate::yearly_over_every_year()
{
    QFETCH(QString, anchor);
    QFETCH(QString, from);
    QFETCH(QString, expected);
    QFETCH(QDate, expected_gregorian);

    // An invalid anchor would not stop the calculation, since the date itself then takes its
    // place. Checking it here makes sure the row really tests the anchor it names.
    QVERIFY(JalaliDate::from_text(anchor).is_valid());
    const JalaliDate next
        = JalaliDate::next_occurrence(JalaliDate::from_text(from), Repeat::Yearly, JalaliDate::from_text(anchor));
    QCOMPARE(next.to_text(), expected);
    QCOMPARE(next.to_gregorian(), expected_gregorian);
}

// Stepping again and again from each result, the anchor staying the series' first occurrence.
void TestJalaliDate::repeating_sequences_data()
{
    QTest::addColumn<Repeat>("rule");
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QStringList>("expected"); // the occurrences that follow the anchor, in order

    // Each result feeds the next step, so a cut day could stick. Taking the day from the previous
    // result would give 30 from month 8 on and 29 after Esfand, never returning to 31 in 1407/01.
    QTest::newRow("monthly from 1406/06/31, never drifting to the 30th")
        << Repeat::Monthly << "1406/06/31"
        << QStringList { "1406/07/30", "1406/08/30", "1406/09/30", "1406/10/30", "1406/11/30", "1406/12/29",
               "1407/01/31", "1407/02/31" };
    QTest::newRow("monthly from the 30th over a leap Esfand")
        << Repeat::Monthly << "1408/10/30" << QStringList { "1408/11/30", "1408/12/30", "1409/01/30" };
    QTest::newRow("yearly from 30 Esfand of leap 1403")
        << Repeat::Yearly << "1403/12/30"
        << QStringList { "1404/12/29", "1405/12/29", "1406/12/29", "1407/12/29", "1408/12/30", "1409/12/29" };
    QTest::newRow("yearly from 30 Esfand of leap 1399")
        << Repeat::Yearly << "1399/12/30" << QStringList { "1400/12/29", "1401/12/29", "1402/12/29", "1403/12/30" };
    QTest::newRow("daily over a leap year's end")
        << Repeat::Daily << "1403/12/29" << QStringList { "1403/12/30", "1404/01/01", "1404/01/02" };
    QTest::newRow("daily over a common year's end")
        << Repeat::Daily << "1404/12/28" << QStringList { "1404/12/29", "1405/01/01" };
    QTest::newRow("daily over month 6's end")
        << Repeat::Daily << "1405/06/30" << QStringList { "1405/06/31", "1405/07/01" };
    // Weekly steps are plain seven-day steps. Day 25 + 7 = 32, less the 29 days of a common
    // Esfand, is day 3; the leap row below subtracts 30 and lands on day 2.
    QTest::newRow("weekly over a common year's end")
        << Repeat::Weekly << "1404/12/25" << QStringList { "1405/01/03", "1405/01/10" };
    QTest::newRow("weekly over a leap year's end")
        << Repeat::Weekly << "1403/12/25" << QStringList { "1404/01/02", "1404/01/09" };
    QTest::newRow("weekly over month 6's end")
        << Repeat::Weekly << "1405/06/28" << QStringList { "1405/07/04", "1405/07/11" };
}

void TestJalaliDate::repeating_sequences()
{
    QFETCH(Repeat, rule);
    QFETCH(QString, anchor);
    QFETCH(QStringList, expected);

    const JalaliDate first = JalaliDate::from_text(anchor);
    QVERIFY(first.is_valid());
    JalaliDate date = first;
    QStringList seen;
    for (int i = 0; i < expected.size(); ++i) {
        // The date moves on with each pass while `first` stays fixed. Passing `date` as the anchor
        // too would lose the original day at the first short month.
        date = JalaliDate::next_occurrence(date, rule, first);
        seen << date.to_text();
    }
    QCOMPARE(seen, expected);
    // The whole series is also reached in one call from its start.
    QCOMPARE(JalaliDate::next_after(first, rule, first, JalaliDate::from_text(expected.value(expected.size() - 2)))
                 .to_text(),
        expected.last());
}

void TestJalaliDate::next_after_data()
{
    QTest::addColumn<Repeat>("rule");
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("expected");

    // 1405/01/01 is Saturday 2026-03-21; a weekly rule from it lands on Saturdays.
    const QDate nowruz_1405(2026, 3, 21);
    const int mehr_1480 = reference_month_index(1480, 7);
    QVERIFY(mehr_1480 >= 0);
    const QDate far_weekly_after = reference_months()[mehr_1480].first.addDays(14); // 1480/07/15
    // The whole weeks that have passed, plus one, give the first occurrence strictly after the
    // date, even when the date is itself an occurrence: 70 days give (70 / 7 + 1) * 7 = 77, and 69
    // days give 70. The two weekly rows further down use these same numbers.
    const QDate far_weekly = nowruz_1405.addDays((nowruz_1405.daysTo(far_weekly_after) / 7 + 1) * 7);
    // Checks the formula by other means: Qt's own weekday must be Saturday, and the result must
    // lie one to seven days after the date.
    QVERIFY(far_weekly.dayOfWeek() == Qt::Saturday && far_weekly > far_weekly_after
        && far_weekly_after.daysTo(far_weekly) <= 7);

    QTest::newRow("daily, a century on") << Repeat::Daily << "1405/01/01"
                                         << "1405/01/01"
                                         << "1500/01/01"
                                         << "1500/01/02";
    // At least one step is taken even when `after` lies long before the date. The starting date
    // itself is never the answer.
    QTest::newRow("daily, after lies before") << Repeat::Daily << "1405/01/01"
                                              << "1405/01/01"
                                              << "1300/01/01"
                                              << "1405/01/02";
    QTest::newRow("daily, after is the date itself") << Repeat::Daily << "1405/01/01"
                                                     << "1405/01/01"
                                                     << "1405/01/01"
                                                     << "1405/01/02";
    QTest::newRow("daily, after is the next step") << Repeat::Daily << "1405/01/01"
                                                   << "1405/01/01"
                                                   << "1405/01/02"
                                                   << "1405/01/03";
    QTest::newRow("weekly, 75 years on") << Repeat::Weekly << "1405/01/01"
                                         << "1405/01/01"
                                         << "1480/07/15" << reference_text(far_weekly);
    QTest::newRow("weekly, after on an occurrence")
        << Repeat::Weekly << "1405/01/01"
        << "1405/01/01" << reference_text(nowruz_1405.addDays(70)) << reference_text(nowruz_1405.addDays(77));
    QTest::newRow("weekly, after the day before an occurrence")
        << Repeat::Weekly << "1405/01/01"
        << "1405/01/01" << reference_text(nowruz_1405.addDays(69)) << reference_text(nowruz_1405.addDays(70));
    // An anchor on the 31st and a target month of 30 days: the occurrence in month 7 is the 30th,
    // still ahead of the 15th, so the search must not go on to month 8.
    QTest::newRow("monthly, after mid-month") << Repeat::Monthly << "1406/06/31"
                                              << "1406/06/31"
                                              << "1490/07/15"
                                              << "1490/07/30";
    QTest::newRow("monthly, after on an occurrence") << Repeat::Monthly << "1406/06/31"
                                                     << "1406/06/31"
                                                     << "1490/07/30"
                                                     << "1490/08/30";
    QTest::newRow("monthly, after on the last of 31") << Repeat::Monthly << "1406/06/31"
                                                      << "1406/06/31"
                                                      << "1490/06/31"
                                                      << "1490/07/30";
    // 1490 is a leap year by the table of years.
    QTest::newRow("monthly, into a leap Esfand") << Repeat::Monthly << "1406/06/31"
                                                 << "1406/06/31"
                                                 << "1490/12/29"
                                                 << "1490/12/30";
    // The 30th is the cut occurrence of Esfand, so `after` already stands on it. The next one has
    // its full day 31 again, taken from the anchor.
    QTest::newRow("monthly, out of a leap Esfand") << Repeat::Monthly << "1406/06/31"
                                                   << "1406/06/31"
                                                   << "1490/12/30"
                                                   << "1491/01/31";
    // Here the date is not the anchor but a later, already cut occurrence. Counting must start
    // from its month while the day still comes from the anchor; in this row both give the 30th.
    QTest::newRow("monthly, from a cut month") << Repeat::Monthly << "1406/06/31"
                                               << "1406/07/30"
                                               << "1406/07/30"
                                               << "1406/08/30";
    QTest::newRow("monthly, after lies before") << Repeat::Monthly << "1406/06/31"
                                                << "1406/07/30"
                                                << "1400/01/01"
                                                << "1406/08/30";
    QTest::newRow("yearly, early in a common year") << Repeat::Yearly << "1403/12/30"
                                                    << "1403/12/30"
                                                    << "1450/01/01"
                                                    << "1450/12/29";
    QTest::newRow("yearly, on a common year's occurrence") << Repeat::Yearly << "1403/12/30"
                                                           << "1403/12/30"
                                                           << "1450/12/29"
                                                           << "1451/12/29";
    // 1489/12/29 is that year's cut occurrence, so the answer is a year later, and there the
    // anchor's day 30 exists again.
    QTest::newRow("yearly, into a leap year") << Repeat::Yearly << "1403/12/30"
                                              << "1403/12/30"
                                              << "1489/12/29"
                                              << "1490/12/30";
    QTest::newRow("yearly, after lies before") << Repeat::Yearly << "1403/12/30"
                                               << "1403/12/30"
                                               << "1300/06/01"
                                               << "1404/12/29";
    // Empty text parses to an invalid date, which as `after` sets no lower bound, so the call does
    // the same as next_occurrence().
    QTest::newRow("no after: one step") << Repeat::Monthly << "1406/06/31"
                                        << "1406/06/31"
                                        << ""
                                        << "1406/07/30";
}

void TestJalaliDate::next_after()
{
    QFETCH(Repeat, rule);
    QFETCH(QString, anchor);
    QFETCH(QString, from);
    QFETCH(QString, after);
    QFETCH(QString, expected);

    // Some expectations come from reference_text(), which is empty for dates the table of months
    // does not cover. Such a row must fail here and not match an invalid result.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(JalaliDate::next_after(
                 JalaliDate::from_text(from), rule, JalaliDate::from_text(anchor), JalaliDate::from_text(after))
                 .to_text(),
        expected);
}

// For every day of 1399 to 1410 as `after`, next_after lands where stepping one period at a time does.
void TestJalaliDate::next_after_agrees_with_stepping_data()
{
    QTest::addColumn<Repeat>("rule");
    QTest::addColumn<QString>("anchor");
    QTest::newRow("daily") << Repeat::Daily << "1399/01/01";
    QTest::newRow("weekly") << Repeat::Weekly << "1399/01/03";
    QTest::newRow("monthly on the 31st") << Repeat::Monthly << "1399/01/31";
    QTest::newRow("monthly on the 30th") << Repeat::Monthly << "1399/07/30";
    QTest::newRow("monthly on the 1st") << Repeat::Monthly << "1399/02/01";
    QTest::newRow("yearly on 30 Esfand") << Repeat::Yearly << "1399/12/30";
    QTest::newRow("yearly on 31 Shahrivar") << Repeat::Yearly << "1399/06/31";
}

void TestJalaliDate::next_after_agrees_with_stepping()
{
    QFETCH(Repeat, rule);
    QFETCH(QString, anchor);

    const JalaliDate first = JalaliDate::from_text(anchor);
    QVERIFY(first.is_valid());
    const JalaliDate last = JalaliDate::from_text(QStringLiteral("1410/12/29"));
    // `stepped` is the first occurrence, by single steps, that lies after `after`.
    JalaliDate stepped = JalaliDate::next_occurrence(first, rule, first);
    // Starts at 1 because `stepped` is already one step past the anchor. The two variables must
    // change together, since `steps` is what the counted and advanced results are compared with.
    qint64 steps = 1;
    int days = 0;
    // `after` starts on or before each anchor, so for later anchors the first passes also cover
    // dates ahead of the series, where the answer stays at one step.
    for (JalaliDate after = JalaliDate::from_text(QStringLiteral("1399/01/01")); !(last < after);
         after = after.add_days(1)) {
        // Moves on when `after` reaches an occurrence, not only when it passes it. With anchor
        // 1399/01/31 and `after` on 1399/07/30, `stepped` goes from 07/30 to 08/30 and `steps`
        // from 6 to 7.
        while (!(after < stepped)) {
            stepped = JalaliDate::next_occurrence(stepped, rule, first);
            ++steps;
        }
        // Starts from the anchor every time, so the jump over all periods at once is compared with
        // the sum of single steps.
        const JalaliDate jumped = JalaliDate::next_after(first, rule, first, after);
        if (jumped != stepped)
            QFAIL(qPrintable(QStringLiteral("after %1: %2, stepping gives %3")
                                 .arg(after.to_text(), jumped.to_text(), stepped.to_text())));
        // A deadline moves by as many steps as the follow-up date took, counted and taken at once.
        const qint64 counted = JalaliDate::periods_between(first, jumped, rule);
        const JalaliDate advanced = JalaliDate::advance(first, rule, first, steps);
        // Counting and advancing must undo each other even across cut days: 1399/01/31 to
        // 1399/07/30 counts as six months, although the 30th is short of the 31st.
        if (counted != steps || advanced != stepped)
            QFAIL(qPrintable(QStringLiteral("after %1: %2 steps counted, %3 taken; %4 steps on is %5, not %6")
                                 .arg(after.to_text())
                                 .arg(counted)
                                 .arg(steps)
                                 .arg(steps)
                                 .arg(advanced.to_text(), stepped.to_text())));
        ++days;
    }
    // Shows that the loop visited each day once: 12 years of 365 days and three leap days make
    // 4383.
    QCOMPARE(days, int(QDate(2020, 3, 20).daysTo(QDate(2032, 3, 20))));
}

// Past the last supported day there is nothing: every rule stops there, as adding days does.
void TestJalaliDate::repeating_saturates_at_the_last_day_data()
{
    QTest::addColumn<Repeat>("rule");
    QTest::addColumn<QString>("from");
    // The last day is built from the table, not from JalaliDate. Should the year be missing, the
    // length is 0 and the text is no valid date; the test slot checks for that before using it.
    const QString last = date_text(JalaliDate::MAX_YEAR, 12, reference_leap(JalaliDate::MAX_YEAR).second);
    QTest::newRow("daily from the last day") << Repeat::Daily << last;
    // Day 25 plus 7 is 32, beyond the end of Esfand in any year, so this step leaves the supported
    // range.
    QTest::newRow("weekly from the last week") << Repeat::Weekly << date_text(JalaliDate::MAX_YEAR, 12, 25);
    QTest::newRow("monthly from the last month") << Repeat::Monthly << date_text(JalaliDate::MAX_YEAR, 12, 1);
    QTest::newRow("yearly from the last year") << Repeat::Yearly << date_text(JalaliDate::MAX_YEAR, 1, 1);
}

void TestJalaliDate::repeating_saturates_at_the_last_day()
{
    QFETCH(Repeat, rule);
    QFETCH(QString, from);

    const auto [leap, esfand_days] = reference_leap(JalaliDate::MAX_YEAR);
    // A structured binding has to name both members of the pair, though only the length is used
    // here.
    Q_UNUSED(leap);
    QVERIFY(esfand_days > 0);
    const QString last = date_text(JalaliDate::MAX_YEAR, 12, esfand_days);
    const JalaliDate start = JalaliDate::from_text(from);
    QVERIFY(start.is_valid());
    // A step that would leave the range gives the last supported day, not an invalid date and not
    // the unchanged start. For the yearly row that is the end of the same year, though the anchor
    // is its first day.
    QCOMPARE(JalaliDate::next_occurrence(start, rule, start).to_text(), last);
    const JalaliDate end = JalaliDate::from_text(last);
    QCOMPARE(JalaliDate::next_occurrence(end, rule, start).to_text(), last);
    // `after` on the last day itself: nothing lies after it, and the answer comes at once.
    QCOMPARE(JalaliDate::next_after(start, rule, start, end).to_text(), last);
}

void TestJalaliDate::nothing_follows_without_a_rule_or_a_date_data()
{
    QTest::addColumn<Repeat>("rule");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no rule") << Repeat::None << "1405/01/01"
                             << "1405/01/01"
                             << "";
    // The empty expectation stands for an invalid date, whose text form is empty. The row below
    // reaches the same result through a month 13, which does not parse.
    QTest::newRow("no date") << Repeat::Daily << ""
                             << "1405/01/01"
                             << "";
    QTest::newRow("not a date") << Repeat::Monthly << "1405/13/01"
                                << "1405/01/01"
                                << "";
    // With no anchor the date itself is the anchor, for its day and month.
    QTest::newRow("no anchor, monthly") << Repeat::Monthly << "1405/06/31"
                                        << ""
                                        << "1405/07/30";
    QTest::newRow("no anchor, yearly") << Repeat::Yearly << "1403/12/30"
                                       << ""
                                       << "1404/12/29";
}

void TestJalaliDate::nothing_follows_without_a_rule_or_a_date()
{
    QFETCH(Repeat, rule);
    QFETCH(QString, from);
    QFETCH(QString, anchor);
    QFETCH(QString, expected);

    const JalaliDate start = JalaliDate::from_text(from);
    const JalaliDate first = JalaliDate::from_text(anchor);
    QCOMPARE(JalaliDate::next_occurrence(start, rule, first).to_text(), expected);
    // Only a missing rule or an invalid start leaves nothing to return. An invalid anchor does
    // not, so the two rows without one must still yield a valid date here.
    QCOMPARE(JalaliDate::next_after(start, rule, first, JalaliDate::from_text(QStringLiteral("1450/01/01"))).is_valid(),
        rule != Repeat::None && start.is_valid());
}

// Supplies a main() that uses QCoreApplication, so the test needs no display. The moc file is
// included after it because the Q_OBJECT class is defined in a .cpp file, where its generated code
// needs the full class definition.
QTEST_GUILESS_MAIN(TestJalaliDate)
#include "tst_jalali_date.moc"
