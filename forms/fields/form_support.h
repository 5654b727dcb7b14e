#pragma once

#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QTextEdit>

#include <optional>

class QFileDialog;

class DateInput;
class QLineEdit;
class QMimeData;
struct DateInputStyle;

// What the three forms build alike: captioned fields, date fields, the tab chain, the attachment
// chooser, and the ways they show the user's own text.
namespace form_support
{

// A tooltip that Qt can only show as the given text: left alone, a tooltip that looks like markup is
// rendered as rich text, and an "<img src=...>" in a file name would make Qt read that file.
QString plain_tooltip(const QString& text);

// A file name or path as the user should read it: bidirectional controls (U+202E and the like) are
// shown as their code points instead of reordering what follows, so "report<U+202E>fdp.exe" cannot
// pass for "reportexe.pdf". Names without such controls are left as they are.
QString shown_file_name(const QString& name);

// The plain text of what a paste or a drop carries. Markup is never loaded from: nothing it names
// (images, style sheets) is read, and embedded objects leave no placeholder behind.
QString plain_text_of(const QMimeData* source);

// A multi-line field for the user's own text: a paste or a drop inserts only plain text.
class PlainTextEdit final : public QTextEdit
{
    Q_OBJECT

public:
    explicit PlainTextEdit(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PlainTextEdit)

    // Shows a stored text. As long as the field still holds what this showed, text_to_store()
    // gives it back exactly, with its no-break spaces and line ends as they were.
    void show_stored_text(const QString& text);
    // What a save writes: the stored text while untouched, else the field's text with its line breaks
    // as line feeds.
    QString text_to_store() const;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    std::optional<QString> stored_;
    QString stored_shown_;
};

// A one-line label for a file name that is elided in the middle when it does not fit, so that the
// end of the name (its extension) stays in view. text() keeps the whole text.
class ElidedLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ElidedLabel)

    // The text as painted at the label's present width.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A push button whose text is a file name: elided in the middle when it does not fit, and never
// taken for a mnemonic (an "&" in a name is shown as it is).
class ElidedButton final : public QPushButton
{
    Q_OBJECT

public:
    explicit ElidedButton(const QString& text = QString(), QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ElidedButton)

    void set_plain_text(const QString& text);
    QString plain_text() const;
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int text_room() const;
};

// The label's text as the field's accessible name, and the label as its buddy.
template <typename Field> Field* captioned(QLabel* label, Field* field)
{
    field->setAccessibleName(label->text());
    label->setBuddy(field);
    return field;
}

// A line edit that keeps a long paste whole instead of cutting it at Qt's 32,767 characters.
QLineEdit* single_line_field();
void lift_length_limit(QLineEdit* edit);

// A date field captioned by `label`; several share a form, so the "📅" button says which date it sets.
DateInput* date_field(const QString& default_date, const DateInputStyle& style, QLabel* label);
// Shows a stored date as stored: digit conversion is for what the user types or pastes.
void show_stored_date(DateInput* field, const QString& text);

// Tab goes through the widgets in this order.
void chain_tab_order(const QList<QWidget*>& order);

// Asks for a file to attach; every file can be chosen, with or without an extension. Nothing when
// the user cancels.
std::optional<QString> choose_attachment(QWidget* parent);
// Runs a file dialog set up by the caller as every file dialog of the program runs: Qt's own, with its
// texts in whole Persian words; the chosen path, none when cancelled.
std::optional<QString> run_file_dialog(QFileDialog& dialog);

} // namespace form_support
