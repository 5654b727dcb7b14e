/*
 * Puts three task forms behind the one FormUnderTest interface, so the same checks can run on
 * each. build creates a case; its constructor stores a task first if the form needs one, connects
 * the form's saved signal to tell and types in the new values. After that a test can press
 * save_button, compare entered, and ask saved_in_store what reached the database. The database
 * must be ready before build, and store_snapshot gives its rows as text for comparing before and
 * after.
 */
#include "tests/support/form_cases.h"

#include "app/store/tasks.h"
#include "forms/fields/jalali_calendar.h"
#include "forms/task/edit_task.h"
#include "forms/task/followup_form.h"
#include "forms/task/task_form.h"
#include "tests/support/store_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace test_support
{

namespace
{

const QString STORED_TITLE = QStringLiteral("پاسخ اداره");
const QString NEW_TITLE = QStringLiteral("پیگیری");
const QString NEW_DESCRIPTION = QStringLiteral("شرح");
const QString PERSON = QStringLiteral("آقای احمدی");
const QString NEXT_DATE = QStringLiteral("1405/02/02");

// The starting title and date differ from NEW_TITLE and NEXT_DATE, so a save that changes nothing
// cannot pass for a successful one.
qint64 stored_task()
{
    return insert_task({ { QStringLiteral("title"), STORED_TITLE },
        { QStringLiteral("next_follow_date"), QStringLiteral("1405/01/01") },
        { QStringLiteral("status"), STATUS_OPEN } });
}

class NewTaskCase final : public FormUnderTest
{
public:
    NewTaskCase()
    {
        // The lambda holds this, which is sound because form is a member: the connection ends when
        // the form is destroyed with the case.
        QObject::connect(&form, &TaskForm::task_saved, [this] { tell(); });
        form.title_input->setText(NEW_TITLE);
        form.desc_input->setText(NEW_DESCRIPTION);
    }
    QWidget* window() override { return &form; }
    QPushButton* save_button() override { return form.save_button; }
    QStringList entered() const override { return { form.title_input->text(), form.desc_input->toPlainText() }; }
    bool saved_in_store() const override
    {
        // Exactly one match is required: 0 means nothing was saved and 2 that the task was saved
        // twice. The count covers the whole table, so no other task may carry both texts.
        return sql_value(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE title = ? AND description = ?"),
                   { NEW_TITLE, NEW_DESCRIPTION })
                   .toInt()
            == 1;
    }
    QString success_text() const override { return QStringLiteral("کار با موفقیت ذخیره شد"); }

private:
    TaskForm form;
};

class EditTaskCase final : public FormUnderTest
{
public:
    // Members are initialized in the order they are declared, so id must stay declared before
    // form: the task has to be stored before the form is built for it.
    EditTaskCase()
        : id(stored_task())
        , form(id)
    {
        QObject::connect(&form, &EditTask::saved, [this] { tell(); });
        form.title_input->setText(NEW_TITLE);
        form.desc_input->setPlainText(NEW_DESCRIPTION);
    }
    QWidget* window() override { return &form; }
    QPushButton* save_button() override { return form.save_button; }
    QStringList entered() const override { return { form.title_input->text(), form.desc_input->toPlainText() }; }
    bool saved_in_store() const override
    {
        // Looked up by id, because the task existed before the save and what matters is whether
        // this very row changed.
        const QList<QVariantList> rows
            = sql_rows(QStringLiteral("SELECT title, description FROM tasks WHERE id = ?"), { id });
        return rows.size() == 1 && rows.first().value(0).toString() == NEW_TITLE
            && rows.first().value(1).toString() == NEW_DESCRIPTION;
    }
    QString success_text() const override { return QStringLiteral("تغییرات ذخیره شد"); }

private:
    const qint64 id;
    EditTask form;
};

class FollowUpCase final : public FormUnderTest
{
public:
    // Depends on the same member order as EditTaskCase: the stored task's id is needed to build
    // the form.
    FollowUpCase()
        : id(stored_task())
        , form(id)
    {
        QObject::connect(&form, &FollowUpForm::saved, [this] { tell(); });
        form.person_input->setText(PERSON);
        form.next_input->input->setText(NEXT_DATE);
    }
    QWidget* window() override { return &form; }
    QPushButton* save_button() override { return form.save_button; }
    QStringList entered() const override { return { form.person_input->text(), form.next_input->text() }; }
    bool saved_in_store() const override
    {
        // The follow-up and the task's move to its next date, together.
        return sql_value(QStringLiteral("SELECT COUNT(*) FROM followups WHERE task_id = ? AND person = ? "
                                        "AND next_follow_date = ?"),
                   { id, PERSON, NEXT_DATE })
                   .toInt()
            == 1
            && sql_value(QStringLiteral("SELECT next_follow_date FROM tasks WHERE id = ?"), { id }).toString()
            == NEXT_DATE;
    }
    QString success_text() const override { return QStringLiteral("پیگیری ثبت شد"); }

private:
    const qint64 id;
    FollowUpForm form;
};

} // namespace

// A new FormKind has to be added here as well as in build, or tests that go through this list will
// miss it.
QList<std::pair<QString, FormKind>> every_form()
{
    return { { QStringLiteral("new task"), FormKind::NewTask }, { QStringLiteral("edit task"), FormKind::EditTask },
        { QStringLiteral("follow-up"), FormKind::FollowUp } };
}

// Building the edit and follow-up cases inserts a task, so take a snapshot meant as the "before"
// state after this call. The caller owns the result.
std::unique_ptr<FormUnderTest> FormUnderTest::build(FormKind kind)
{
    switch (kind) {
    case FormKind::NewTask:
        return std::make_unique<NewTaskCase>();
    case FormKind::EditTask:
        return std::make_unique<EditTaskCase>();
    case FormKind::FollowUp:
        return std::make_unique<FollowUpCase>();
    }
    // Reached just for a value outside the enum; the cases above all return.
    return nullptr;
}

// One line per row, tasks before follow-ups and each sorted by id, so equal contents give equal
// lists.
QStringList store_snapshot()
{
    QStringList rows;
    for (const QString& table : { QStringLiteral("tasks"), QStringLiteral("followups") }) {
        // A table name cannot be bound as a parameter, so it is put into the text; it comes from
        // the fixed pair above. SELECT * brings in columns added later without a change here.
        for (const QVariantList& row : sql_rows(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table))) {
            QStringList values;
            // NULL gets its own mark so that it differs from an empty text: a row 1, "a", NULL in
            // tasks reads "tasks:1|a|<NULL>".
            for (const QVariant& value : row)
                values << (value.isNull() ? QStringLiteral("<NULL>") : value.toString());
            rows << table + QLatin1Char(':') + values.join(QLatin1Char('|'));
        }
    }
    return rows;
}

} // namespace test_support
