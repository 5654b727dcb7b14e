#include "platform/calendar/jalali_date.h"
#include "tests/support/store_support.h"

#include <QFile>
#include <QTest>

#include <limits>

namespace
{

// Reads a tab-separated reference table, skipping comments and the header line.
QList<QStringList> read_table(const QString& name)
{
    QList<QStringList> rows;
    QFile file(test_support::jalali_table(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    bool header = true;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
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
    static const QList<QStringList> years = read_table(QStringLiteral("jalali-years.tsv"));
    const QStringList* found = nullptr;
    for (const QStringList& row : years) {
        if (row.size() == 5 && QDate::fromString(row[2], Qt::ISODate) <= gregorian)
            found = &row;
    }
    if (!found)
        return {};
    const QStringList& row = *found;
    const int year = row[0].toInt();
    const QDate nowruz = QDate::fromString(row[2], Qt::ISODate);
    const qint64 day_of_year = nowruz.daysTo(gregorian);
    const int month_lengths[12] = { 31, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, row[4].toInt() };
    qint64 left = day_of_year;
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

} // namespace

Q_DECLARE_METATYPE(ReferenceDay)

class TestJalaliDate final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
};

void TestJalaliDate::every_year_matches_the_reference()
{
    const QList<QStringList> rows = read_table(QStringLiteral("jalali-years.tsv"));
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
        QCOMPARE(JalaliDate::month_length(year, 12), row[4].toInt());
        // The Gregorian date converts back to the same Jalali day.
        QCOMPARE(JalaliDate::from_gregorian(nowruz), first);
        QCOMPARE(first.add_days(-1).year(), year - 1 == 0 ? 1 : year - 1);
    }
}

void TestJalaliDate::every_month_start_matches_the_reference()
{
    const QList<QStringList> rows = read_table(QStringLiteral("jalali-months.tsv"));
    QVERIFY2(rows.size() > 2000, "the reference table of month starts is missing or short");
    for (const QStringList& row : rows) {
        const JalaliDate date = JalaliDate::from_text(row[0]);
        QVERIFY2(date.is_valid(), qPrintable(row[0]));
        QCOMPARE(date.to_gregorian(), QDate::fromString(row[1], Qt::ISODate));
        QCOMPARE(date.weekday(), row[2].toInt());
        QCOMPARE(JalaliDate::month_length(date.year(), date.month()), row[3].toInt());
        // The last day of the month is followed by day 1 of the next.
        const JalaliDate last = JalaliDate::from_ymd(date.year(), date.month(), row[3].toInt());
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
            const QString text = parts[0] + QLatin1Char('/') + parts[1] + QLatin1Char('/')
                + QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'));
            const JalaliDate date = JalaliDate::from_gregorian(gregorian);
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
        QTest::addRow("%s", qPrintable(gregorian.toString(Qt::ISODate))) << gregorian << day.text << day.weekday;
    }
}

void TestJalaliDate::known_dates()
{
    QFETCH(QDate, gregorian);
    QFETCH(QString, jalali);
    QFETCH(int, weekday);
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
    QTest::newRow("across a common year's end") << "1404/12/29" << qint64(1) << "1405/01/01";
    QTest::newRow("across a leap year's end") << "1403/12/29" << qint64(1) << "1403/12/30";
    QTest::newRow("back across the year") << "1405/01/01" << qint64(-1) << "1404/12/29";
    QTest::newRow("month 6 to 7") << "1405/06/31" << qint64(1) << "1405/07/01";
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
    const JalaliDate last = today.add_days(std::numeric_limits<qint64>::max());
    QCOMPARE(last.year(), JalaliDate::MAX_YEAR);
    QCOMPARE(last.month(), 12);
    QCOMPARE(last.add_days(1), last);
    const JalaliDate first = today.add_days(std::numeric_limits<qint64>::min());
    QCOMPARE(first.to_text(), QStringLiteral("0001/01/01"));
    QCOMPARE(first.add_days(-1), first);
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
    QTest::newRow("one-digit month") << "1405/6/01" << false;
    QTest::newRow("day 31 of month 7") << "1405/07/31" << false;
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
    const JalaliDateTime stamp = JalaliDateTime::from_local(QDateTime(QDate(2026, 8, 23), QTime(9, 5, 3)));
    QCOMPARE(stamp.to_stamp(), QStringLiteral("1405-06-01_09-05-03"));
}

QTEST_GUILESS_MAIN(TestJalaliDate)
#include "tst_jalali_date.moc"
