#include "views/lists/undo_line.h"

#include "app/store/deleted_tasks.h"
#include "forms/dialogs/background_write.h"
#include "forms/dialogs/messages.h"
#include "platform/runtime/logging.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

namespace
{

// The line is heard as an alert when it appears, as a message box is, and by what it says: focus stays in
// the list, and a changed label alone is not announced.
class UndoLineAccessible final : public QAccessibleWidget
{
public:
    explicit UndoLineAccessible(UndoLine* line)
        : QAccessibleWidget(line, QAccessible::AlertMessage)
    {
    }

    static QAccessibleInterface* create(const QString& class_name, QObject* object)
    {
        auto* line = qobject_cast<UndoLine*>(object);
        return class_name == QLatin1String("UndoLine") && line ? new UndoLineAccessible(line) : nullptr;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<UndoLine*>(widget())->message->text();
        return QAccessibleWidget::text(kind);
    }
};

} // namespace

const QString UndoLine::DONE_TEXT = QStringLiteral("کار انجام شد.");
const QString UndoLine::DELETED_TEXT = QStringLiteral("کار حذف شد.");
const QString UndoLine::BUTTON_TEXT = QStringLiteral("\u21B6 واگرد");

UndoLine::UndoLine(QWidget* window, BackgroundWrite* write)
    : QWidget(window)
    , write_(write)
{
    static const bool factory_installed = [] {
        QAccessible::installFactory(&UndoLineAccessible::create);
        return true;
    }();
    Q_UNUSED(factory_installed)
    message = new QLabel;
    message->setTextFormat(Qt::PlainText);
    undo_button = new QPushButton(BUTTON_TEXT);
    undo_button->setAccessibleName(QStringLiteral("واگرد"));
    connect(undo_button, &QPushButton::clicked, this, &UndoLine::undo);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(message);
    layout->addWidget(undo_button);
    layout->addStretch();

    // The window's key, not the line's: it works wherever the focus is in the window.
    shortcut_ = new QShortcut(QKeySequence::Undo, window);
    shortcut_->setContext(Qt::WindowShortcut);
    shortcut_->setEnabled(false);
    connect(shortcut_, &QShortcut::activated, this, &UndoLine::undo);
    hide();
}

bool UndoLine::offering() const
{
    return !std::holds_alternative<std::monostate>(last_);
}

void UndoLine::offer_done(const DoneMark& mark)
{
    last_ = mark;
    announce(DONE_TEXT);
}

void UndoLine::offer_delete(qint64 deletion)
{
    last_ = Deletion { deletion };
    announce(DELETED_TEXT);
}

void UndoLine::announce(const QString& text)
{
    message->setText(text);
    message->setAccessibleName(text);
    shortcut_->setEnabled(true);
    // A screen reader speaks an alert when it starts showing: a second change while the line is up
    // shows it anew, so that it is heard too.
    if (isVisible())
        hide();
    show();
}

void UndoLine::withdraw()
{
    last_ = std::monostate();
    shortcut_->setEnabled(false);
    hide();
}

void UndoLine::undo()
{
    if (const auto* mark = std::get_if<DoneMark>(&last_)) {
        write_->start([mark = *mark] { return undo_done(mark); },
            [this, task_id = mark->task_id](const Result<void>& result) {
                QWidget* box_parent = window();
                if (result.failed()) {
                    // Kept on offer: a lock held elsewhere or a full disk may be gone on the next try.
                    messages::show_storage_error(box_parent, result.error());
                    return;
                }
                withdraw();
                if (result.ok())
                    return;
                if (result.missing()) {
                    messages::show_missing_task(box_parent);
                } else if (result.refused()) {
                    qCWarning(lcLists) << "undo of done refused for task" << task_id << ":" << result.error();
                    messages::warn(box_parent, QStringLiteral("خطا"), result.error());
                }
                Q_EMIT undone();
            });
        return;
    }
    if (const auto* deletion = std::get_if<Deletion>(&last_)) {
        write_->start([number = deletion->number] { return undo_delete(number); },
            [this, number = deletion->number](const Result<RestoredTask>& result) {
                QWidget* box_parent = window();
                if (result.failed()) {
                    messages::show_storage_error(box_parent, result.error());
                    return;
                }
                withdraw();
                if (result.missing()) {
                    const QString text = QStringLiteral("این کار دیگر در میان کارهای حذف\u200Cشده نیست: پیش\u200Cتر "
                                                        "بازگردانده یا برای همیشه حذف شده است.");
                    qCWarning(lcLists) << "undo of delete: deletion" << number << "no longer kept";
                    messages::warn(box_parent, QStringLiteral("خطا"), text);
                    Q_EMIT undone();
                } else if (result->new_id) {
                    messages::inform(
                        box_parent, QStringLiteral("بازگردانی"), restored_under_new_id_text(result->task_id));
                }
            });
    }
}

void UndoLine::share_undo_key_with(QWidget* text_field)
{
    text_field->installEventFilter(this);
}

bool UndoLine::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && offering()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto* field = qobject_cast<QLineEdit*>(watched);
        // Left to the window's shortcut: the field has no typing of its own to take back.
        if (key->matches(QKeySequence::Undo) && field && !field->isUndoAvailable())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
