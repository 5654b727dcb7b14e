#pragma once

#include "app/store/tasks.h"

#include <QWidget>

#include <variant>

class BackgroundWrite;
class QLabel;
class QPushButton;
class QShortcut;

// The foot of a list window after a task was marked done or deleted there: what happened, and a button
// (and Ctrl+Z anywhere in the window) that takes it back. Only the last such change is offered, and only
// while the window is open.
class UndoLine final : public QWidget
{
    Q_OBJECT

public:
    static const QString DONE_TEXT;
    static const QString DELETED_TEXT;
    static const QString BUTTON_TEXT;

    // Writes through `write`, the window's own.
    UndoLine(QWidget* window, BackgroundWrite* write);
    Q_DISABLE_COPY_MOVE(UndoLine)

    void offer_done(const DoneMark& mark);
    void offer_delete(qint64 deletion);
    // Nothing to take back any more: the line goes.
    void withdraw();
    bool offering() const;
    // Takes the last change back; says why in a box when it cannot.
    void undo();
    // Ctrl+Z in this text field undoes its typing while it has typing to undo, and the change after that.
    void share_undo_key_with(QWidget* text_field);

    QLabel* message = nullptr;
    QPushButton* undo_button = nullptr;

Q_SIGNALS:
    // The change could not be taken back, its task found gone or changed: nothing was written, and
    // the window's rows may be stale. What an undo does write the store announces.
    void undone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void announce(const QString& text);

    struct Deletion {
        qint64 number = 0;
    };
    std::variant<std::monostate, DoneMark, Deletion> last_;
    BackgroundWrite* write_;
    QShortcut* shortcut_ = nullptr;
};
