/*
 * Turns one day's agenda into a PrintSheet and hands that sheet to the printing functions.
 * build_sheet does the work: it reads the counters and the rows, then adds heading, counters,
 * table and footer note in paper order. save_pdf calls it directly, while show_preview passes it
 * on as a callback with a cancel flag. A storage failure travels back as a Result, which save_pdf
 * turns into its error text.
 */
#include "views/paper/agenda_print.h"

#include "platform/calendar/jalali_date.h"
#include "views/paper/pdf_output.h"
#include "views/paper/preview.h"
#include "views/rows/row_text.h"
#include "views/sheet/sheet.h"

#include <vector>

namespace agenda_print
{

namespace
{

// The position in the list is the number day.weekday() gives, so the order has to stay Saturday
// first.
const QStringList WEEKDAYS
    = { QStringLiteral("شنبه"), QStringLiteral("یکشنبه"), QStringLiteral("دوشنبه"), QStringLiteral("سه\u200Cشنبه"),
          QStringLiteral("چهارشنبه"), QStringLiteral("پنج\u200Cشنبه"), QStringLiteral("جمعه") };

QString title_of(const JalaliDate& day)
{
    return QStringLiteral("کارهای روز ") + weekday_name(day) + QLatin1Char(' ') + day.to_text();
}

// The state cell says the kind in words, so that it reads the same without colour.
QString state_text(const TaskRow& row, RowKind kind)
{
    switch (kind) {
    case RowKind::Done:
        return QStringLiteral("انجام شد در: ") + row.done_date;
    case RowKind::Overdue:
        return QStringLiteral("عقب\u200Cافتاده، مانده از: ") + row.next_follow_date;
    // Leaves the switch for the return below, which puts the row's own status before its follow
    // date.
    case RowKind::Other:
        break;
    }
    return row.status + QStringLiteral("، پیگیری: ") + row.next_follow_date;
}

} // namespace

QString weekday_name(const JalaliDate& day)
{
    // value() gives an empty string for a number outside the list, where at() would assert.
    return WEEKDAYS.value(day.weekday());
}

Result<void> build_sheet(const JalaliDate& day, PrintSheet* sheet, const std::atomic<bool>* cancelled)
{
    // The same date text drives the counters, the rows and row_kind(), so all three judge a row
    // against one day.
    const QString text = day.to_text();
    const Result<AgendaCounts> counted = count_agenda(text);
    if (!counted.ok())
        return counted.failure();
    const AgendaCounts& counts = *counted;
    const Result<std::vector<TaskRow>> listed = load_agenda(text);
    if (!listed.ok())
        return listed.failure();
    const std::vector<TaskRow>& rows = *listed;
    // The last way out before the sheet is touched: a failed read or a cancelled call leaves it
    // without a heading or half a table.
    if (cancelled && cancelled->load())
        return StoreFailure::cancelled();

    sheet->add_heading(title_of(day));
    sheet->add_text(QStringLiteral("عقب\u200Cافتاده: ") + QString::number(counts.overdue)
            + QStringLiteral("   |   امروز: ") + QString::number(counts.today)
            + QStringLiteral("   |   انجام\u200Cشده: ") + QString::number(counts.done),
        PrintSheet::Style::Bold);
    if (rows.empty()) {
        sheet->add_text(QStringLiteral("کاری برای این روز وجود ندارد"));
    } else {
        // The widths are shares of the table and add up to 1 (0.42 + 0.1 + 0.2 + 0.28). Each row
        // below must give its four cells in this column order.
        sheet->begin_table(
            { QStringLiteral("عنوان"), QStringLiteral("نوع"), QStringLiteral("شخص"), QStringLiteral("وضعیت") },
            { 0.42, 0.1, 0.2, 0.28 }, QStringLiteral("کارهای ردیف %1 به بعد"));
        for (const TaskRow& row : rows) {
            const RowKind kind = row_kind(row, text);
            // Overdue rows in bold, finished ones on a grey ground.
            sheet->add_row({ row.title, row.task_type, row.sender, state_text(row, kind) },
                kind == RowKind::Overdue ? PrintSheet::Style::Bold : PrintSheet::Style::Plain, kind == RowKind::Done);
        }
        sheet->end_table();
    }
    sheet->set_footer_note(printing::printed_at_note());
    return {};
}

QString pdf_name(const JalaliDate& day)
{
    return QStringLiteral("agenda_") + day.to_text().replace(QLatin1Char('/'), QLatin1Char('-'))
        + QStringLiteral(".pdf");
}

bool save_pdf(const JalaliDate& day, const QString& path, QString* error)
{
    PrintSheet sheet;
    // No cancel flag is passed, so the only failures here are those of the two reads.
    const Result<void> result = build_sheet(day, &sheet);
    if (!result.ok()) {
        *error = result.error();
        return false;
    }
    return printing::save_pdf(sheet, path, title_of(day), error);
}

void show_preview(QWidget* parent, const JalaliDate& day)
{
    // The callback keeps its own copy of the day, so it does not depend on the caller's reference
    // still being alive when it runs.
    printing::show_preview(
        parent,
        [day](PrintSheet* sheet, const std::atomic<bool>* cancelled) { return build_sheet(day, sheet, cancelled); },
        pdf_name(day), title_of(day));
}

} // namespace agenda_print
