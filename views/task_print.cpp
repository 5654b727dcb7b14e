/*
 * Turns one stored task into a sheet of paper and passes that sheet on to be saved as a PDF or
 * previewed. Both ways out start with build_sheet on a fresh PrintSheet and go on only when its
 * result is ok, so a half-read task is never printed. Blocks reach the paper in the order they are
 * added: title, fields, description, history.
 */
#include "views/task_print.h"

#include "forms/form_support.h"
#include "forms/messages.h"
#include "platform/file_ops.h"
#include "platform/jalali_date.h"
#include "views/print_sheet.h"

#include <vector>

namespace task_print
{

namespace
{

const QString NONE = QStringLiteral("-");

QString shown(const QString& value)
{
    return value.isEmpty() ? NONE : value;
}

QString title_of(qint64 task_id)
{
    return QStringLiteral("کار شماره ") + QString::number(task_id);
}

} // namespace

StoreResult build_sheet(qint64 task_id, PrintSheet* sheet)
{
    TaskRecord task;
    std::vector<FollowUpRecord> followups;
    // Both reads come before the first block is added, so a failed one returns with the sheet
    // untouched.
    StoreResult result = load_task(task_id, &task, &followups);
    if (!result.ok())
        return result;
    // The done date is not among the editable fields; the list row carries it.
    std::vector<TaskRow> rows;
    result = load_task_rows({ task_id }, &rows);
    if (!result.ok())
        return result;
    // If the second read finds no row, the date stays empty and is printed as a dash.
    const QString done_date = rows.empty() ? QString() : rows.front().done_date;

    // Added as text in heading style, not with add_heading, which would hold a long title to one
    // page.
    sheet->add_text(task.title, PrintSheet::Style::Heading);
    sheet->add_field(QStringLiteral("شماره کار"), QString::number(task_id));
    sheet->add_field(QStringLiteral("نوع کار"), shown(task.task_type));
    sheet->add_field(QStringLiteral("فرستنده"), shown(task.sender));
    sheet->add_field(QStringLiteral("تاریخ ایجاد"), shown(task.create_date));
    sheet->add_field(QStringLiteral("مهلت نهایی"), shown(task.deadline));
    sheet->add_field(QStringLiteral("پیگیری بعدی"), shown(task.next_follow_date));
    sheet->add_field(QStringLiteral("وضعیت"), shown(task.status));
    sheet->add_field(QStringLiteral("تاریخ انجام"), shown(done_date));
    // An absent path and an empty one are treated alike: no attachment, and no path field below.
    const QString path = task.file_path.value_or(QString());
    sheet->add_field(QStringLiteral("فایل ضمیمه"),
        path.isEmpty() ? QStringLiteral("ندارد") : form_support::shown_file_name(file_ops::last_component(path)));
    if (!path.isEmpty())
        sheet->add_field(QStringLiteral("مسیر فایل ضمیمه"), form_support::shown_file_name(path));

    sheet->add_text(QStringLiteral("توضیحات:"), PrintSheet::Style::Bold);
    sheet->add_text(shown(task.description));

    sheet->add_text(QStringLiteral("تاریخچه پیگیری\u200Cها:"), PrintSheet::Style::Bold);
    if (followups.empty()) {
        sheet->add_text(QStringLiteral("هنوز پیگیری ثبت نشده است."));
    } else {
        // The shares add up to the full width: 0.07 + 0.15 + 0.2 + 0.43 + 0.15 = 1. Headers,
        // shares and each row's cells must keep the same order.
        sheet->begin_table({ QStringLiteral("ردیف"), QStringLiteral("تاریخ"), QStringLiteral("شخص"),
                               QStringLiteral("نتیجه"), QStringLiteral("پیگیری بعدی") },
            { 0.07, 0.15, 0.2, 0.43, 0.15 });
        // Counts rows from 1 in the order they were loaded; it is not a stored id.
        int number = 0;
        for (const FollowUpRecord& followup : followups)
            sheet->add_row({ QString::number(++number), followup.follow_date, followup.person, followup.result,
                followup.next_follow_date });
        sheet->end_table();
    }
    sheet->set_footer_note(printing::printed_at_note() + QStringLiteral(" — ") + title_of(task_id));
    return {};
}

QString pdf_name(qint64 task_id)
{
    // A slash would split the file name into folders, so 1405/09/25 becomes 1405-09-25.
    return QStringLiteral("task_") + QString::number(task_id) + QLatin1Char('_')
        + JalaliDate::today().to_text().replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".pdf");
}

bool save_pdf(qint64 task_id, const QString& path, QString* error)
{
    PrintSheet sheet;
    const StoreResult result = build_sheet(task_id, &sheet);
    if (!result.ok()) {
        *error = result.missing() ? QStringLiteral("task not found") : result.error;
        return false;
    }
    return printing::save_pdf(sheet, path, title_of(task_id), error);
}

void show_preview(QWidget* parent, qint64 task_id)
{
    PrintSheet sheet;
    const StoreResult result = build_sheet(task_id, &sheet);
    // Tested before the general failure, because a missing task is not ok either and would be
    // shown as a storage error.
    if (result.missing()) {
        messages::show_missing_task(parent);
        return;
    }
    if (!result.ok()) {
        messages::show_storage_error(parent, result.error);
        return;
    }
    printing::show_preview(parent, sheet, pdf_name(task_id), title_of(task_id));
}

} // namespace task_print
