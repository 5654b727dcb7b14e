#include "forms/fields/form_support.h"

#include "forms/dialogs/messages.h"
#include "forms/fields/jalali_calendar.h"

#include <QAction>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QValidator>
#include <QVariant>

#include <limits>

namespace form_support
{

namespace
{

bool is_bidi_control(char32_t code)
{
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x200E || code == 0x200F
        || code == 0x061C;
}

// A document that never loads what markup refers to: every image, style sheet or other resource
// comes back empty, from the file system and from any application-wide provider alike.
class ResourceFreeDocument final : public QTextDocument
{
public:
    ResourceFreeDocument()
    {
        setResourceProvider([](const QUrl&) { return QVariant(); });
    }

protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// "&" in a file name must not become a mnemonic on a button.
QString escaped_mnemonics(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

} // namespace

QString plain_tooltip(const QString& text)
{
    // Escaped inside a paragraph that keeps its spaces: always rich text, never anything but the text.
    return QStringLiteral("<p style='white-space:pre'>") + shown_file_name(text).toHtmlEscaped()
        + QStringLiteral("</p>");
}

QString shown_file_name(const QString& name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar ch : name) {
        if (is_bidi_control(ch.unicode()))
            shown += QStringLiteral("[U+%1]").arg(ch.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += ch;
    }
    return shown;
}

QString plain_text_of(const QMimeData* source)
{
    if (!source)
        return QString();
    if (source->hasFormat(QStringLiteral("text/plain")))
        return source->text();
    if (source->hasHtml()) {
        ResourceFreeDocument resources;
        QString text = QTextDocumentFragment::fromHtml(source->html(), &resources).toPlainText();
        // An image or other embedded object would stay behind as U+FFFC.
        text.remove(QChar::ObjectReplacementCharacter);
        return text;
    }
    // Dropped files and links come as URLs; their text is what a plain-text editor would insert.
    if (source->hasUrls())
        return source->text();
    return QString();
}

PlainTextEdit::PlainTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
}

void PlainTextEdit::show_stored_text(const QString& text)
{
    setPlainText(text);
    stored_ = text;
    stored_shown_ = document()->toRawText();
}

QString PlainTextEdit::text_to_store() const
{
    const QString shown = document()->toRawText();
    if (stored_ && shown == stored_shown_)
        return *stored_;
    // Paragraph ends and the line breaks Shift+Enter types are stored as line feeds; everything else,
    // no-break spaces included, is the user's text as typed.
    QString text = shown;
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

bool PlainTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return source && (source->hasText() || source->hasHtml());
}

void PlainTextEdit::insertFromMimeData(const QMimeData* source)
{
    const QString text = plain_text_of(source);
    if (text.isEmpty())
        return;
    insertPlainText(text);
    ensureCursorVisible();
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The label takes the room the window gives it; a long name never widens the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString ElidedLabel::shown_text() const
{
    const int room = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, room);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
        isEnabled(), shown_text(), foregroundRole());
}

ElidedButton::ElidedButton(const QString& text, QWidget* parent)
    : QPushButton(parent)
{
    set_plain_text(text);
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

void ElidedButton::set_plain_text(const QString& text)
{
    setText(escaped_mnemonics(text));
}

QString ElidedButton::plain_text() const
{
    return messages::without_mnemonic(text());
}

int ElidedButton::text_room() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
    if (!option.icon.isNull())
        room -= option.iconSize.width() + 4;
    return room;
}

QString ElidedButton::shown_text() const
{
    return fontMetrics().elidedText(plain_text(), Qt::ElideMiddle, text_room());
}

void ElidedButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = escaped_mnemonics(shown_text());
    painter.drawControl(QStyle::CE_PushButton, option);
}

QLineEdit* single_line_field()
{
    auto* edit = new QLineEdit;
    lift_length_limit(edit);
    return edit;
}

void lift_length_limit(QLineEdit* edit)
{
    edit->setMaxLength(std::numeric_limits<int>::max());
}

DateInput* date_field(const QString& default_date, const DateInputStyle& style, QLabel* label)
{
    auto* field = new DateInput(default_date, style);
    captioned(label, field->input);
    field->calendar_button->setAccessibleDescription(label->text());
    lift_length_limit(field->input);
    return field;
}

void show_stored_date(DateInput* field, const QString& text)
{
    // Without its validator for the moment: the field shows the date exactly as it was stored.
    QLineEdit* input = field->input;
    const QValidator* validator = input->validator();
    input->setValidator(nullptr);
    input->setText(text);
    input->setValidator(validator);
}

void chain_tab_order(const QList<QWidget*>& order)
{
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

std::optional<QString> run_file_dialog(QFileDialog& dialog)
{
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    // Qt's own dialog, whose texts we control; the Persian words must stay whole.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
#endif
    for (const QFileDialog::DialogLabel label : { QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType,
             QFileDialog::Accept, QFileDialog::Reject }) {
        const QString text = messages::without_mnemonic(dialog.labelText(label));
        if (!text.isEmpty())
            dialog.setLabelText(label, text);
    }
    // Its context menu (new folder, rename, delete, hidden files) reads the same way.
    for (QAction* action : dialog.findChildren<QAction*>())
        action->setText(messages::without_mnemonic(action->text()));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}

std::optional<QString> choose_attachment(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("انتخاب فایل"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // "*" and not "*.*": on Linux "*.*" hides every file without an extension.
    dialog.setNameFilter(QStringLiteral("همه فایل\u200Cها (*)"));
    return run_file_dialog(dialog);
}

} // namespace form_support
