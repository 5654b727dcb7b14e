#include "platform/jalali_date.h"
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

} // namespace

class TestJalaliDate final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void every_year_matches_the_reference();
    void every_month_start_matches_the_reference();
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

void TestJalaliDate::known_dates_data()
{
    QTest::addColumn<QDate>("gregorian");
    QTest::addColumn<QString>("jalali");
    QTest::addColumn<int>("weekday");
    QTest::newRow("1405 new year, a Saturday") << QDate(2026, 3, 21) << "1405/01/01" << 0;
    QTest::newRow("today in this project") << QDate(2026, 12, 15) << "1405/09/24" << 3;
    QTest::newRow("a Friday") << QDate(2026, 12, 18) << "1405/09/27" << 6;
    QTest::newRow("leap day 1403/12/30") << QDate(2025, 3, 20) << "1403/12/30" << 5;
    QTest::newRow("beyond the tables: 3177")
        << QDate(3798, 3, 1) << JalaliDate::from_gregorian(QDate(3798, 3, 1)).to_text()
        << JalaliDate::from_gregorian(QDate(3798, 3, 1)).weekday();
}

void TestJalaliDate::known_dates()
{
    QFETCH(QDate, gregorian);
    QFETCH(QString, jalali);
    QFETCH(int, weekday);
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
                                     << JalaliDate::from_gregorian(QDate(2026, 3, 21).addDays(1000)).to_text();
}

void TestJalaliDate::adding_days()
{
    QFETCH(QString, start);
    QFETCH(qint64, days);
    QFETCH(QString, expected);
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
