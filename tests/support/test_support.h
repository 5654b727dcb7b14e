#pragma once

// What the window tests need on top of the store's test support: answers to modal boxes and file
// dialogs, the program's own start-up, and the set-up and checks every window test shares.

#include "tests/support/store_support.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

class QLabel;
class QWidget;

#include <functional>
#include <memory>
#include <utility>

namespace test_support
{

// A ModalAnswerer `other` callback that drives the widget file dialog getOpenFileName() shows
// offscreen: each answer is a path to choose, an empty text or no answer left cancels.
std::function<void(QWidget*)> file_dialog_answers(QStringList* answers);

// What a modal box said.
struct SeenModal {
    QString class_name;
    QString title;
    QString text;
};

// Answers every modal dialog that appears while it lives: a message box gets `button`, any other
// dialog goes to `other` (rejected when none is given). Everything seen is recorded, in order.
class ModalAnswerer final : public QObject
{
    Q_OBJECT

public:
    explicit ModalAnswerer(
        QMessageBox::StandardButton button = QMessageBox::Ok, std::function<void(QWidget*)> other = {});
    ~ModalAnswerer() override;

    void set_button(QMessageBox::StandardButton button) { button_ = button; }
    // Answers the next message boxes with these buttons in turn, then with `button`.
    void queue(const QList<QMessageBox::StandardButton>& buttons) { queued_ = buttons; }
    QList<SeenModal> seen;

private:
    void poll();

    QMessageBox::StandardButton button_;
    QList<QMessageBox::StandardButton> queued_;
    std::function<void(QWidget*)> other_;
    QTimer timer_;
};

// Top-level widgets still visible: cleanup() checks there are none left behind.
QList<QWidget*> visible_top_levels();

// The program's own start-up of the language and fonts, once per test process.
void start_up_like_the_program();

// Receives what the desktop would have opened, once set as the URL handler of the "file" scheme.
class OpenedUrls final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

// The program's style sheet as the source tree holds it; empty when it cannot be read.
QString theme_sheet();

// The columns a widget's text is drawn in: the leftmost and rightmost of its dark pixels as it paints
// now, `inset` pixels in from each edge (past a frame), or {width, -1} when nothing dark is drawn.
std::pair<int, int> ink_columns(QWidget* widget, int inset = 0);

// Sets the application's style sheet for as long as it lives, and takes it off however the test ends.
class SheetGuard final
{
public:
    explicit SheetGuard(const QString& sheet);
    ~SheetGuard();
    Q_DISABLE_COPY_MOVE(SheetGuard)
};

// Where a widget stands in its window, as the user sees it.
QRect rect_in_window(const QWidget* widget);

// What a user sees of a window's order, for QVERIFY2: an empty text when each widget is shown and
// stands on one line with the next and wholly right of it (read right to left), or else what is wrong.
QString one_row_right_to_left(const QList<QWidget*>& row);
// The same for rows: each row wholly below the one before.
QString rows_top_to_bottom(const QList<QList<QWidget*>>& rows);

// The window's own widgets that it shows, whatever layouts hold them.
QList<QWidget*> shown_children(const QWidget* window);

// The labels inside `window` that say `text`, wherever they stand: a test finds a caption or a heading
// by what it says and checks that it is the only one.
QList<QLabel*> labels_saying(const QWidget* window, const QString& text);

// The name a screen reader speaks for a widget: its accessible name, or what Qt's accessibility
// makes of its text when it has none.
QString heard_name(QWidget* widget);

// The empty pixels between two widgets as the window shows them: from the bottom of `above` to the top
// of `below`, or from the left of `right` to the right of `left`.
int gap_below(const QWidget* above, const QWidget* below);
int gap_beside(const QWidget* right, const QWidget* left);

// The start of a window test, for init(): a data folder of the test's own with the program's database
// created in it. False, after a warning that says which step failed, when there is none; init() checks it
// with QVERIFY so that the test does not run on someone else's data.
[[nodiscard]] bool begin_window_test(std::unique_ptr<TempDataFolder>& data);

// Waits until no window has a write on its way (BackgroundWrite), and its result has been shown: a save,
// a done or a delete clicked in a test lands beside the window, as it does for a user. False after 30 s.
[[nodiscard]] bool writes_landed();

// The end of a window test, for cleanup(), once the test's own windows are released: the deletes the
// windows deferred run, no top-level window may be left visible, and the data folder goes, also after a
// failed check, so that the next test starts on fresh data.
void end_window_test(std::unique_ptr<TempDataFolder>& data);
// The same for a test without a data folder of its own.
void end_window_test();

} // namespace test_support
