#pragma once

// The three forms that write to the store (new task, edit task, follow-up) behind one face, so that
// what holds for every save (the order of box, listeners and close; a failing store) is one table.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPushButton;
class QWidget;

namespace test_support
{

enum class FormKind { NewTask, EditTask, FollowUp };

// The rows of a table over the forms: its name and the kind.
QList<std::pair<QString, FormKind>> every_form();

class FormUnderTest
{
public:
    // Builds the form on a fresh store (for the edit and follow-up forms, on one stored task) and fills
    // it so that a save goes through.
    static std::unique_ptr<FormUnderTest> build(FormKind kind);
    virtual ~FormUnderTest() = default;
    FormUnderTest(const FormUnderTest&) = delete;
    FormUnderTest& operator=(const FormUnderTest&) = delete;

    virtual QWidget* window() = 0;
    virtual QPushButton* save_button() = 0;
    // What the user entered, as the fields show it.
    virtual QStringList entered() const = 0;
    // Whether the store holds what this form's save writes.
    virtual bool saved_in_store() const = 0;
    // What the success box says.
    virtual QString success_text() const = 0;

    // Run when the form tells its listeners (a signal, or the opener's reload) that it saved.
    std::function<void()> on_told;
    int told = 0;

protected:
    FormUnderTest() = default;
    void tell()
    {
        ++told;
        if (on_told)
            on_told();
    }
};

// Every row of `tasks` and `followups`, as text: equal before and after means nothing was written.
QStringList store_snapshot();

} // namespace test_support
