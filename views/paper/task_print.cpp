/*
 * Reads one task from the store, lays it out on a sheet, and passes that sheet on to a PDF file or
 * a print preview. build_sheet does all the reading: the task itself, its list row for the done
 * date, then the follow-ups page by page, adding each part in printing order. Saving builds the
 * sheet within the call and cannot be cancelled, while the preview gets a function that builds it
 * on a worker thread with a cancel flag. A sheet whose build failed is not printed or saved.
 */
#include "views/paper/task_print.h"

#include "app/store/detail_reads.h"
#include "app/store/search.h"
#include "forms/fields/form_support.h"
#include "platform/calendar/jalali_date.h"
#include "platform/files/file_ops.h"
#include "views/paper/pdf_output.h"
#include "views/paper/preview.h"
#include "views/sheet/sheet.h"

#include <utility>
#include <vector>

namespace task_print
{

namespace
{

const QString NONE = QStringLiteral("-");

// The description's start read from the store: more than its pages hold of any letters but zero-width
// ones (a page holds some 7,000 Persian letters, two bytes each).
constexpr int DESCRIPTION_BYTES = 1 << 20;
// Follow-ups read a page at a time, and no more than the sheet's pages can hold: a row is at least
// one line high, and a page holds about 35 such rows.
constexpr int FOLLOWUP_READ_PAGE = 256;
// Reading allows 40 rows a page against the 35 or so that fit, so the sheet is full before the
// reading stops. The limit is tested between reads, so the last one may run past it.
constexpr int FOLLOWUPS_READ = PrintSheet::MAX_PAGES * 40;

// A blank value becomes a dash, so the field still stands on the paper with its label.
QString shown(const QString& value)
{
    return value.isEmpty() ? NONE : value;
}

QString title_of(qint64 task_id)
{
    return QStringLiteral("کار شماره ") + QString::number(task_id);
}

} // namespace

Result<void> build_sheet(qint64 task_id, PrintSheet* sheet, const std::atomic<bool>* cancelled)
{
    // A failure here, a missing task included, returns before anything is added to the sheet.
    Result<TaskHead> head = load_task_head(task_id, DESCRIPTION_BYTES);
    if (!head.ok())
        return head.failure();
    TaskRecord& task = head->task;
    const bool description_whole = head->description_whole;
    // The done date is not among the editable fields; the list row carries it.
    const Result<std::vector<TaskRow>> rows = load_task_rows({ task_id });
    if (!rows.ok())
        return rows.failure();
    // With no list row the done date is left blank and prints as a dash; the task still prints.
    const QString done_date = rows->empty() ? QString() : rows->front().done_date;

    sheet->add_heading(task.title);
    sheet->add_field(QStringLiteral("شماره کار"), QString::number(task_id));
    sheet->add_field(QStringLiteral("نوع کار"), shown(task.task_type));
    sheet->add_field(QStringLiteral("فرستنده"), shown(task.sender));
    sheet->add_field(QStringLiteral("تاریخ ایجاد"), shown(task.create_date));
    sheet->add_field(QStringLiteral("مهلت نهایی"), shown(task.deadline));
    sheet->add_field(QStringLiteral("پیگیری بعدی"), shown(task.next_follow_date));
    sheet->add_field(QStringLiteral("وضعیت"), shown(task.status));
    sheet->add_field(QStringLiteral("تاریخ انجام"), shown(done_date));
    // An absent path and an empty one are treated alike: both print as no attachment, without a
    // path field.
    const QString path = task.file_path.value_or(QString());
    sheet->add_field(QStringLiteral("فایل ضمیمه"),
        path.isEmpty() ? QStringLiteral("ندارد") : form_support::shown_file_name(file_ops::last_component(path)));
    if (!path.isEmpty())
        sheet->add_field(QStringLiteral("مسیر فایل ضمیمه"), form_support::shown_file_name(path));

    sheet->add_text(QStringLiteral("توضیحات:"), PrintSheet::Style::Bold);
    // The text may already be cut at DESCRIPTION_BYTES, so description_whole goes with it; the
    // sheet could not tell that from the text alone.
    sheet->add_text(shown(task.description), PrintSheet::Style::Plain, DESCRIPTION_PAGES, description_whole);
    // Nothing below needs the description, which can be about a megabyte; it is let go before the
    // history is read.
    task.description.clear();

    sheet->add_text(QStringLiteral("تاریخچه پیگیری\u200Cها:"), PrintSheet::Style::Bold);
    FollowUpPage page;
    int number = 0;
    do {
        if (cancelled && cancelled->load())
            return StoreFailure::cancelled();
        // last_id of the page before tells the store where to go on, so `page` must keep its value
        // between rounds.
        Result<FollowUpPage> read = load_followup_page(task_id, page.last_id, FOLLOWUP_READ_PAGE);
        if (!read.ok())
            return read.failure();
        page = std::move(*read);
        if (number == 0 && page.followups.empty())
            break;
        // The table is opened by the first page that has rows, so a task without follow-ups gets a
        // sentence and no empty table. The five widths add up to 1.
        if (number == 0)
            sheet->begin_table({ QStringLiteral("ردیف"), QStringLiteral("تاریخ"), QStringLiteral("شخص"),
                                   QStringLiteral("نتیجه"), QStringLiteral("پیگیری بعدی") },
                { 0.07, 0.15, 0.2, 0.43, 0.15 }, QStringLiteral("پیگیری\u200Cهای ردیف %1 به بعد"), FOLLOWUP_PAGES);
        // The number runs on across reads: after a first page of 256 rows, the next row is 257.
        for (const FollowUpRecord& followup : page.followups)
            sheet->add_row({ QString::number(++number), followup.follow_date, followup.person, followup.result,
                followup.next_follow_date });
    } while (page.more && number < FOLLOWUPS_READ);
    if (number == 0) {
        sheet->add_text(QStringLiteral("هنوز پیگیری ثبت نشده است."));
    } else {
        sheet->end_table();
        // Not reached while a row is at least a line high: the sheet's pages end first.
        if (page.more)
            sheet->add_text(
                PrintSheet::sheet_cut_mark(QStringLiteral("پیگیری\u200Cهای ردیف %1 به بعد").arg(number + 1)),
                PrintSheet::Style::Bold);
    }
    sheet->set_footer_note(printing::printed_at_note() + QStringLiteral(" — ") + title_of(task_id));
    return {};
}

QString pdf_name(qint64 task_id)
{
    // The slashes of the date become hyphens, since a slash in a file name would be taken for a
    // folder.
    return QStringLiteral("task_") + QString::number(task_id) + QLatin1Char('_')
        + JalaliDate::today().to_text().replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".pdf");
}

// `error` must point to a string, because a failed build writes to it unchecked.
bool save_pdf(qint64 task_id, const QString& path, QString* error)
{
    PrintSheet sheet;
    const Result<void> result = build_sheet(task_id, &sheet);
    if (!result.ok()) {
        *error = result.missing() ? QStringLiteral("task not found") : result.error();
        return false;
    }
    return printing::save_pdf(sheet, path, title_of(task_id), error);
}

void show_preview(QWidget* parent, qint64 task_id)
{
    // The task's number is captured by value, as the function runs later and on another thread.
    printing::show_preview(
        parent,
        [task_id](
            PrintSheet* sheet, const std::atomic<bool>* cancelled) { return build_sheet(task_id, sheet, cancelled); },
        pdf_name(task_id), title_of(task_id));
}

} // namespace task_print
