/*
 * Shows modal message boxes and reports the outcome of storage writes. The warning, information
 * and question functions all end in run_box, which blocks until the user answers. Storage failures
 * and missing tasks go through warn, so they are logged as well as shown.
 */
#include "forms/dialogs/messages.h"

#include "app/store/result.h"
#include "platform/runtime/logging.h"

#include <QAbstractButton>
#include <QWidget>

namespace messages
{

namespace
{

const QString ERROR_TITLE = QStringLiteral("خطا");
const QString STORAGE_ERROR_TEXT = QStringLiteral("خطا در دسترسی به پایگاه داده");
// Must stay below STORAGE_ERROR_TEXT: constants in one file are initialised in order of
// definition.
const QString BUSY_TEXT = STORAGE_ERROR_TEXT
    + QStringLiteral(": برنامهٔ دیگری آن را در دست دارد و تا چند ثانیه آزاد نکرد. چیزی نوشته نشد و آنچه وارد "
                     "کرده\u200Cاید سر جایش است؛ کمی بعد دوباره بکوشید");

QMessageBox::StandardButton run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    // The constructor has already created the standard buttons, so their texts can be changed
    // here, before the box is shown.
    drop_mnemonics(&box);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

void warn(QWidget* parent, const QString& title, const QString& text)
{
    // What the user was told, for a bug report; the cause, where there is one, is in the text.
    qCWarning(lcForms, "%s: %s", qUtf8Printable(title), qUtf8Printable(text));
    run_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void inform(QWidget* parent, const QString& title, const QString& text)
{
    run_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool confirm(QWidget* parent, const QString& title, const QString& text)
{
    // No is the default, so a stray Enter does not confirm; Escape also gives No.
    return run_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void show_storage_error(QWidget* parent, const QString& database_message)
{
    qCWarning(lcForms, "database error: %s", qUtf8Printable(database_message));
    // A lock another program held past the wait: nothing was written, and a later try may well land.
    const bool locked = database_message.contains(QLatin1String("database is locked"))
        || database_message.contains(QLatin1String("database table is locked"));
    // The match is case-sensitive; a message with neither lock phrase gets the general sentence.
    const QString said = locked ? BUSY_TEXT : STORAGE_ERROR_TEXT;
    warn(parent, ERROR_TITLE, said + QStringLiteral(":\n") + database_message);
}

void show_missing_task(QWidget* parent)
{
    warn(parent, ERROR_TITLE, QStringLiteral("این کار دیگر وجود ندارد"));
}

bool report_task_write(QWidget* parent, const Result<void>& result)
{
    // Failure and absence are separate outcomes: a missing task also returns false, though no
    // database error is shown for it.
    if (result.failed())
        show_storage_error(parent, result.error());
    else if (result.missing())
        show_missing_task(parent);
    return result.ok();
}

QString without_mnemonic(const QString& text)
{
    // "A&&B" gives "A&B": at the first "&" the index steps onto the second, which is copied, and
    // the loop moves on to "B". A lone "&" at the end is dropped. Strip a text once only, as a
    // second pass would turn "A&B" into "AB".
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            // "&&" stands for one "&"; a single "&" only marks the next letter.
            if (i + 1 < text.size() && text[i + 1] == u'&')
                plain += text[++i];
            continue;
        }
        plain += text[i];
    }
    return plain;
}

void drop_mnemonics(QWidget* dialog)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        button->setText(without_mnemonic(button->text()));
}

} // namespace messages
