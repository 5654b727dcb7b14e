/*
 * Fills a list widget with the backup copies, has a worker check them one after the other, and
 * starts restores and backups. load_backups() drives it: it reads the folder, resets the per-row
 * results and raises a generation number by which show_check() tells late answers to an older
 * listing. A restore or a backup is bracketed by set_working(true) and an after_ method, which
 * clears the flag, lists the folder again and then emits operation_finished(). Those two jobs
 * belong to the application, so they outlive the window, while the checks belong to the window and
 * are cancelled with it.
 */
#include "views/windows/backups_window.h"

#include "app/backups/backup.h"
#include "app/store/paths.h"
#include "forms/dialogs/messages.h"
#include "platform/runtime/logging.h"
#include "views/windows/list_window.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace
{

const QString ERROR_TITLE = QStringLiteral("خطا");
const QString SEPARATOR = QStringLiteral("  ·  ");
// Ends the messages for a refused or failed restore, so it belongs only where the current data was
// not replaced; the failed upgrade in after_restore() has its own wording for that reason.
const QString NOTHING_CHANGED = QStringLiteral("اطلاعات کنونی دست نخورده است.");
const QString DISK_FULL = QStringLiteral("دیسکی که پوشهٔ پشتیبان\u200cها روی آن است پر است. "
                                         "جایی روی آن باز کنید و دوباره امتحان کنید.");

// A failure the user can do something about is said in the user's words; it is logged with its cause.
void show_failure(QWidget* parent, const Result<void>& failure, const QString& what_failed)
{
    if (!failure.disk_full()) {
        messages::show_storage_error(parent, failure.error());
        return;
    }
    // The box below leaves out the technical error, so this log line is where it is kept.
    qCWarning(lcWindows, "disk full: %s", qUtf8Printable(failure.error()));
    messages::warn(parent, ERROR_TITLE, what_failed + QLatin1Char('\n') + DISK_FULL);
}

// Sizes in the units a user reads, with one decimal from a megabyte on.
QString size_text(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 بایت").arg(bytes);
    // Kilobytes are rounded up to whole ones: 1025 bytes give (1025 + 1023) / 1024 = 2, and 1024
    // bytes give 1. From a megabyte on the division is in floating point, so 1572864 bytes read as
    // 1.5.
    if (bytes < qint64(1024) * 1024)
        return QStringLiteral("%1 کیلوبایت").arg((bytes + 1023) / 1024);
    if (bytes < qint64(1024) * 1024 * 1024)
        return QStringLiteral("%1 مگابایت").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
    return QStringLiteral("%1 گیگابایت").arg(double(bytes) / (1024 * 1024 * 1024), 0, 'f', 1);
}

QString when_text(const BackupCopy& copy)
{
    const QString when = jalali_date_time_text(copy.taken);
    // A copy named otherwise than the backups are (one the user put there) is shown by its name too.
    return copy.taken_from_name ? when : when + QStringLiteral(" (") + copy.name + QLatin1Char(')');
}

QString verdict_text(const CopyCheck& check)
{
    switch (check.verdict) {
    case CopyCheck::Verdict::Sound:
        return QStringLiteral("سالم") + SEPARATOR + QStringLiteral("%1 کار").arg(check.tasks);
    case CopyCheck::Verdict::Damaged:
        return QStringLiteral("آسیب\u200cدیده");
    case CopyCheck::Verdict::Foreign:
        return QStringLiteral("پشتیبان این برنامه نیست");
    case CopyCheck::Verdict::Unusable:
        return QStringLiteral("ناقص، برای این برنامه قابل استفاده نیست");
    case CopyCheck::Verdict::Newer:
        return QStringLiteral("از نسخهٔ تازه\u200cتری از برنامه، بازگردانی\u200cشدنی نیست");
    case CopyCheck::Verdict::Unreadable:
        return QStringLiteral("خوانده نشد");
    // Shares the text of a check still to come, since a check cut short says nothing about the
    // copy. The switch has no default, which lets a compiler warn when a new verdict is not
    // handled.
    case CopyCheck::Verdict::Cancelled:
        break;
    }
    return QStringLiteral("در حال بررسی…");
}

// An empty check means that no answer has come yet. load_backups() builds the row that way first,
// and show_check() builds it again with the verdict.
QString row_text(const BackupCopy& copy, const std::optional<CopyCheck>& check)
{
    return when_text(copy) + SEPARATOR + size_text(copy.size) + SEPARATOR
        + (check ? verdict_text(*check) : QStringLiteral("در حال بررسی…"));
}

// Why a copy is not restored, in the user's words.
QString refusal_text(const CopyCheck& check)
{
    if (check.verdict == CopyCheck::Verdict::Foreign)
        return QStringLiteral("این پرونده نسخهٔ پشتیبان این برنامه نیست و بازگردانی نشد.\n") + NOTHING_CHANGED;
    if (check.verdict == CopyCheck::Verdict::Unreadable)
        return QStringLiteral("این نسخه خوانده نشد و بازگردانی نشد.\n") + NOTHING_CHANGED;
    if (check.verdict == CopyCheck::Verdict::Newer)
        return QStringLiteral("این پشتیبان را نسخهٔ تازه\u200cتری از برنامه نوشته است و برنامهٔ کنونی "
                              "نمی\u200cتواند آن را بازگرداند. برنامه را به\u200cروز کنید.\n")
            + NOTHING_CHANGED;
    if (check.verdict == CopyCheck::Verdict::Unusable)
        return QStringLiteral("این نسخه ستون\u200cهایی را که برنامه می\u200cخواند ندارد و بازگردانی نشد.\n"
                              "ستون\u200cهای ناموجود: %1\n")
                   .arg(check.missing_columns.join(QStringLiteral("، ")))
            + NOTHING_CHANGED;
    // Whatever verdict is not matched above ends here and reads as damaged, so a new verdict with
    // another cause needs its own branch before this line.
    return QStringLiteral("این نسخه آسیب دیده است و بازگردانی نشد.\n") + NOTHING_CHANGED;
}

} // namespace

BackupsWindow::BackupsWindow()
{
    setWindowTitle(QStringLiteral("پشتیبان\u200cها"));
    resize(760, 560);
    setLayoutDirection(Qt::RightToLeft);

    heading = new QLabel(QStringLiteral("\U0001F5C2 پشتیبان\u200cها"));
    heading->setTextFormat(Qt::PlainText);
    // The accessible name repeats the heading without its emoji, so a screen reader does not read
    // the symbol out.
    heading->setAccessibleName(QStringLiteral("پشتیبان\u200cها"));

    backup_list = new QListWidget;
    backup_list->setAccessibleName(QStringLiteral("فهرست نسخه\u200cهای پشتیبان"));
    backup_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view take one row's size for all of them instead of measuring each; it holds as
    // long as every row is a single line of text in the same font.
    backup_list->setUniformItemSizes(true);
    // Activating a row, by a double click or Enter on many platforms, takes the same path as the
    // restore button, including its question.
    connect(backup_list, &QListWidget::itemActivated, this, &BackupsWindow::restore_selected);

    status_label = new QLabel;
    status_label->setTextFormat(Qt::PlainText);

    restore_button = named_button(
        QStringLiteral("\u267B\uFE0F بازگردانی این نسخه"), QStringLiteral("بازگردانی نسخهٔ انتخاب\u200cشده"));
    backup_now_button = named_button(
        QStringLiteral("\U0001F4E6 پشتیبان\u200cگیری اکنون"), QStringLiteral("پشتیبان\u200cگیری از اطلاعات کنونی"));
    connect(restore_button, &QPushButton::clicked, this, &BackupsWindow::restore_selected);
    connect(backup_now_button, &QPushButton::clicked, this, &BackupsWindow::back_up_now);

    auto* button_row = new QHBoxLayout;
    button_row->addWidget(restore_button);
    button_row->addWidget(backup_now_button);

    // The widgets were made without a parent; this layout, installed on the window, hands them
    // over to it, and they are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(backup_list);
    layout->addWidget(status_label);
    layout->addLayout(button_row);

    // Comes last because it fills backup_list and writes to status_label, which must exist by
    // then.
    load_backups();
}

BackupsWindow::~BackupsWindow()
{
    checks_job_.cancel();
}

// Leaves the generation as it is, so an answer already posted for the current listing is still
// shown. Rows left without one keep their "being checked" text until load_backups() runs again,
// which both after_ methods see to.
void BackupsWindow::cancel_checks()
{
    checks_job_.cancel();
}

void BackupsWindow::load_backups()
{
    // Checks of the earlier listing are of no use any more.
    ++generation_;
    cancel_checks();
    copies_ = list_backups();
    // checks_ runs parallel to copies_: the same index means the same copy, and also the same row
    // of backup_list. Changing the order of one of them alone would put verdicts on the wrong
    // copies.
    checks_.assign(copies_.size(), std::nullopt);
    backup_list->clear();
    for (std::size_t i = 0; i < copies_.size(); ++i) {
        auto* item = new QListWidgetItem(row_text(copies_[i], std::nullopt));
        item->setData(Qt::UserRole, int(i));
        backup_list->addItem(item);
    }
    // Selects the first copy, so that the restore button has something to work on without a click.
    if (!copies_.empty())
        backup_list->setCurrentRow(0);
    show_status();
    // With nothing to check, the signal is emitted before this method returns, not later from the
    // event loop.
    if (copies_.empty()) {
        Q_EMIT checks_finished();
        return;
    }
    // The checks begin once the list is on screen: its first paint does not share the machine with them.
    QTimer::singleShot(0, this, [this, generation = generation_] {
        // Two listings in quick succession leave two timers waiting. If the first captured
        // generation 1 and generation_ is now 2, it starts nothing, and only the second one's
        // checks run.
        if (generation != generation_)
            return;
        // The worker gets its own list of paths, because copies_ belongs to the window's thread
        // and may be replaced while the checks run.
        std::vector<QString> paths;
        for (const BackupCopy& copy : copies_)
            paths.push_back(copy.path);
        checks_job_ = runner::start_job(this, [this, generation, paths](const runner::Context& context) {
            // Cancelling is noticed between two copies here, and the flag handed to check_copy()
            // carries it into the check itself.
            for (std::size_t row = 0; row < paths.size() && !context.cancelled(); ++row) {
                const CopyCheck check = check_copy(paths[row], context.flag());
                // Runs only while the window lives.
                context.post([this, generation, row, check] { show_check(generation, int(row), check); });
            }
        });
    });
}

void BackupsWindow::show_check(quint64 generation, int row, const CopyCheck& check)
{
    // An answer for an older listing would land on whichever copy now has that row. A cancelled
    // check is dropped too: its entry stays empty and still counts as unchecked.
    if (generation != generation_ || row >= int(checks_.size()) || check.verdict == CopyCheck::Verdict::Cancelled)
        return;
    checks_[std::size_t(row)] = check;
    if (QListWidgetItem* item = backup_list->item(row))
        item->setText(row_text(copies_[std::size_t(row)], check));
    // Holds once the last entry is filled: with three copies, the second answer leaves unchecked()
    // at 1 and the third brings it to 0.
    if (unchecked() == 0) {
        show_status();
        Q_EMIT checks_finished();
    }
}

int BackupsWindow::unchecked() const
{
    return int(std::count_if(checks_.cbegin(), checks_.cend(), [](const auto& check) { return !check.has_value(); }));
}

void BackupsWindow::show_status()
{
    // While a restore or a backup runs, the label keeps the text set_working() gave it, even if a
    // last check arrives meanwhile.
    if (working_)
        return;
    if (copies_.empty()) {
        status_label->setText(QStringLiteral("هنوز نسخهٔ پشتیبانی گرفته نشده است."));
        return;
    }
    // Counts every checked copy that is not sound, thus foreign, newer and unreadable ones as well
    // as damaged ones. The number is shown only when no check is outstanding: five copies with one
    // foreign and one damaged end as five copies, two not restorable.
    const int damaged = int(
        std::count_if(checks_.cbegin(), checks_.cend(), [](const auto& check) { return check && !check->sound(); }));
    QString text = QStringLiteral("%1 نسخهٔ پشتیبان").arg(copies_.size());
    if (unchecked() > 0)
        text += QStringLiteral("، در حال بررسی…");
    else if (damaged > 0)
        text += QStringLiteral("، %1 نسخه قابل بازگردانی نیست").arg(damaged);
    status_label->setText(text);
}

void BackupsWindow::set_working(bool working, const QString& status)
{
    // Set before the label is written, because show_status() returns at once while working_ is
    // true.
    working_ = working;
    restore_button->setEnabled(!working);
    backup_now_button->setEnabled(!working);
    if (working)
        status_label->setText(status);
    else
        show_status();
}

void BackupsWindow::restore_selected()
{
    // Disabling the buttons does not stop a row from being activated, so the flag is tested here
    // as well.
    if (working_)
        return;
    const QList<QListWidgetItem*> selected = backup_list->selectedItems();
    if (selected.isEmpty()) {
        messages::warn(this, ERROR_TITLE, QStringLiteral("ابتدا یک نسخه را انتخاب کنید"));
        return;
    }
    const std::size_t row = std::size_t(selected.first()->data(Qt::UserRole).toInt());
    // Taken by value: it travels with the job and is still needed for the message after
    // load_backups() has replaced copies_.
    const BackupCopy copy = copies_.at(row);
    // A copy whose check has not come yet is let through to the question; the restore can still
    // refuse it, which after_restore() reports from the check in its result.
    if (checks_.at(row) && !checks_.at(row)->sound()) {
        messages::warn(this, ERROR_TITLE, refusal_text(*checks_.at(row)));
        return;
    }
    const QString question
        = QStringLiteral("اطلاعات برنامه با نسخهٔ پشتیبان %1 جایگزین شود؟\n\n"
                         "پیش از آن، از اطلاعات کنونی یک نسخهٔ پشتیبان گرفته می\u200cشود و در همین فهرست می\u200cماند.\n"
                         "همهٔ پنجره\u200cهای باز دیگر بسته می\u200cشوند.")
              .arg(when_text(copy));
    if (!messages::confirm(this, QStringLiteral("تأیید بازگردانی"), question))
        return;
    set_working(true, QStringLiteral("در حال بازگردانی…"));
    // Checks still waiting would only hold the restore up; the list is read again after it.
    cancel_checks();
    // A restore under way finishes, or stops before it writes at the program's end, whether or not the
    // window is still there to say so.
    runner::start(
        QCoreApplication::instance(),
        [path = copy.path](const runner::Context& context) { return restore_backup(path, context.flag()); },
        [window = QPointer<BackupsWindow>(this), copy](const RestoreResult& result) {
            if (window)
                window->after_restore(copy, result);
        });
}

void BackupsWindow::after_restore(const BackupCopy& copy, const RestoreResult& result)
{
    // Must precede load_backups(), whose show_status() would otherwise leave the "restoring" text
    // on the label.
    set_working(false);
    // The order of the branches matters: a cancelled restore is only listed again, without a
    // message, and replaced data with a failed upgrade is picked out before the general failure,
    // which says that nothing changed.
    if (result.outcome.cancelled()) {
        load_backups();
    } else if (result.outcome.refused()) {
        load_backups();
        messages::warn(this, ERROR_TITLE, refusal_text(result.check));
    } else if (result.data_replaced && !result.ok()) {
        // The copy's data is in place, but its schema could not be brought up to date.
        Q_EMIT data_replaced();
        load_backups();
        qCWarning(lcWindows, "restore: upgrade failed: %s", qUtf8Printable(result.outcome.error()));
        // Both texts go into one arg() call, so a "%2" inside a copy's name is not taken for a
        // placeholder.
        messages::warn(this, ERROR_TITLE,
            QStringLiteral("اطلاعات نسخهٔ پشتیبان %1 به جای اطلاعات کنونی نشست، اما به\u200cروز کردن ساختار آن "
                           "انجام نشد و شاید برخی پنجره\u200cها آن را نخوانند:\n%2\n"
                           "اطلاعات پیش از بازگردانی در فهرست پشتیبان\u200cها نگه داشته شده است.")
                .arg(when_text(copy), result.outcome.error()));
    } else if (!result.ok()) {
        load_backups();
        show_failure(this, result.outcome,
            QStringLiteral("بازگردانی انجام نشد: از اطلاعات کنونی پشتیبان گرفته نشد.\n") + NOTHING_CHANGED);
    } else {
        // Other windows may show tasks that the restored data does not hold.
        Q_EMIT data_replaced();
        // Listed after data_replaced(), so other windows have been told before the message box
        // below waits for its answer.
        load_backups();
        messages::inform(this, QStringLiteral("بازگردانی انجام شد"),
            QStringLiteral("اطلاعات نسخهٔ پشتیبان %1 بازگردانی شد.\n"
                           "اطلاعات پیش از بازگردانی در فهرست پشتیبان\u200cها نگه داشته شده است.")
                .arg(when_text(copy)));
    }
    Q_EMIT operation_finished();
}

void BackupsWindow::back_up_now()
{
    if (working_)
        return;
    set_working(true, QStringLiteral("در حال پشتیبان\u200cگیری…"));
    cancel_checks();
    runner::start(
        QCoreApplication::instance(),
        [](const runner::Context&) -> Result<void> {
            // A backup of nothing would be reported as taken: the database must be there.
            if (!QFileInfo::exists(DB_FILE))
                return StoreFailure::failed(QStringLiteral("the database file is gone: ") + DB_FILE);
            Result<void> backup = create_backup();
            // Supplies a text when the failure has none, and keeps its kind, so show_failure()
            // still recognises a full disk.
            if (!backup && backup.error().isEmpty())
                return StoreFailure { backup.failure().kind, QStringLiteral("backup failed") };
            return backup;
        },
        [window = QPointer<BackupsWindow>(this)](const Result<void>& outcome) {
            // The window may have been destroyed while the backup ran; the QPointer is then null
            // and the outcome is dropped, though the backup itself has run.
            if (window)
                window->after_backup(outcome);
        });
}

void BackupsWindow::after_backup(const Result<void>& outcome)
{
    set_working(false);
    // Lists the folder again after a failure too, which also starts anew the checks that
    // back_up_now() cancelled.
    load_backups();
    if (outcome.ok())
        messages::inform(this, QStringLiteral("پشتیبان\u200cگیری انجام شد"),
            QStringLiteral("از اطلاعات کنونی یک نسخهٔ پشتیبان گرفته شد."));
    else
        show_failure(this, outcome, QStringLiteral("پشتیبان گرفته نشد."));
    Q_EMIT operation_finished();
}
