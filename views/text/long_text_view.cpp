#include "views/text/long_text_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollBar>
#include <QStringBuilder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>

QString label_text(const QString& value, qsizetype max_lines, qsizetype max_chars)
{
    const qsizetype limit = std::min(value.size(), max_chars);
    qsizetype lines = 1;
    qsizetype pictures = 0;
    qsizetype end = 0;
    for (; end < limit; ++end) {
        const QChar c = value.at(end);
        if ((c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) && ++lines > max_lines)
            break;
        // Characters beyond the BMP and the symbols most often drawn as colour pictures: a label
        // shapes its text anew each time it is sized, and each of these costs tens of microseconds.
        if ((c.isHighSurrogate() || (c.unicode() >= 0x2190 && c.unicode() <= 0x2BFF))
            && ++pictures > MAX_LABEL_PICTURES)
            break;
    }
    if (end == value.size())
        return value;
    // Never half of a surrogate pair.
    if (end > 0 && value.at(end - 1).isHighSurrogate())
        --end;
    return value.left(end) % QStringLiteral(" \u2026");
}

// What a screen reader reads of the view: the stored text, with its own line breaks. Qt's interface for
// a plain text view reads the document, whose line and block separators stand in for ours.
class LongTextAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LongTextAccessible(LongTextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    static QAccessibleInterface* create(const QString& class_name, QObject* object)
    {
        auto* view = qobject_cast<LongTextView*>(object);
        if (!view || class_name != QLatin1String(LongTextView::staticMetaObject.className()))
            return nullptr;
        return new LongTextAccessible(view);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        state.focusable = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return view()->spoken_text(0, characterCount());
        return QAccessibleWidget::text(kind);
    }

    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        const QTextCursor cursor = view()->textCursor();
        if (index == 0 && cursor.hasSelection()) {
            *start = cursor.selectionStart();
            *end = cursor.selectionEnd();
        }
    }
    int selectionCount() const override { return view()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index != 0)
            return;
        QTextCursor cursor = view()->textCursor();
        cursor.clearSelection();
        view()->setTextCursor(cursor);
    }
    void setSelection(int index, int start, int end) override
    {
        if (index != 0)
            return;
        QTextCursor cursor = view()->textCursor();
        cursor.setPosition(clamped(start));
        cursor.setPosition(clamped(end), QTextCursor::KeepAnchor);
        view()->setTextCursor(cursor);
    }

    int cursorPosition() const override { return view()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = view()->textCursor();
        cursor.setPosition(clamped(position));
        view()->setTextCursor(cursor);
    }

    QString text(int start, int end) const override { return view()->spoken_text(clamped(start), clamped(end)); }
    int characterCount() const override { return std::max(0, view()->document()->characterCount() - 1); }

    QRect characterRect(int offset) const override
    {
        LongTextView* shown = view();
        QTextCursor cursor(shown->document());
        cursor.setPosition(clamped(offset));
        QRect rect = shown->cursorRect(cursor);
        rect.setWidth(std::max(1, shown->fontMetrics().averageCharWidth()));
        return QRect(shown->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        LongTextView* shown = view();
        const QPoint local = shown->viewport()->mapFromGlobal(point);
        if (!shown->viewport()->rect().contains(local))
            return -1;
        return shown->cursorForPosition(local).position();
    }
    void scrollToSubstring(int start, int) override
    {
        setCursorPosition(start);
        view()->ensureCursorVisible();
    }
    QString attributes(int, int* start, int* end) const override
    {
        // One run without attributes of its own: the whole text is set alike.
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    LongTextView* view() const { return static_cast<LongTextView*>(widget()); }
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }
};

LongTextView::LongTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    static const bool heard_as_stored = [] {
        QAccessible::installFactory(&LongTextAccessible::create);
        return true;
    }();
    Q_UNUSED(heard_as_stored)
    setReadOnly(true);
    // Text from the database is shown as it is: a view that may be pasted into would read markup.
    setUndoRedoEnabled(false);
    // Lines stand at the right, as in every field of the window: a plain text view left each line at
    // the left edge, whatever its direction and the window's.
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    document()->setDefaultTextOption(option);
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &LongTextView::take_in_slice);
}

void LongTextView::set_text(const QString& text)
{
    text_ = text;
    restart(nullptr);
}

void LongTextView::set_source(Source source)
{
    text_.clear();
    restart(std::move(source));
}

void LongTextView::restart(Source source)
{
    slices_.stop();
    slices_.setInterval(0);
    source_ = std::move(source);
    taken_ = 0;
    block_start_ = 0;
    block_starts_.assign(1, 0);
    complete_ = false;
    clear();
    take_in(FIRST_CHARS);
    moveCursor(QTextCursor::Start);
    if (!complete_)
        slices_.start();
}

void LongTextView::resume()
{
    if (!complete_)
        slices_.start(0);
}

const QString& LongTextView::whole_text() const
{
    while (source_) {
        const qsizetype before = text_.size();
        if (!source_(&text_, true))
            source_ = nullptr;
        else if (text_.size() == before)
            break;
    }
    return text_;
}

bool LongTextView::take_in(qsizetype chars)
{
    while (source_ && text_.size() - taken_ <= chars) {
        const qsizetype before = text_.size();
        if (!source_(&text_, false))
            source_ = nullptr;
        else if (text_.size() == before)
            break;
    }
    // A carriage return is shown by what follows it, so the last character made waits for the next part.
    const qsizetype available = source_ ? text_.size() - 1 : text_.size();
    const qsizetype end = std::min(available, taken_ + chars);

    // The text as shown: the same characters at the same places within each block, but for those a
    // document would split into blocks of its own, each standing for a block break of ours.
    const qsizetype length = end - taken_;
    QString shown(length + length / (BLOCK_CHARS / 2) + 1, Qt::Uninitialized);
    QChar* out = shown.data();
    const QChar* in = text_.constData();
    for (qsizetype i = taken_; i < end; ++i) {
        QChar c = in[i];
        const qsizetype in_block = i - block_start_;
        if (c == u'\n') {
            // A line break ends a block once the block is long enough, else goes on in it.
            if (in_block >= BLOCK_CHARS / 2) {
                *out++ = u'\n';
                block_start_ = i + 1;
                block_starts_.push_back(block_start_);
                continue;
            }
            c = QChar(QChar::LineSeparator);
        } else if (in_block >= BLOCK_CHARS && !(c.isLowSurrogate() && in[i - 1].isHighSurrogate())) {
            // A line too long for a block goes on in the next one.
            *out++ = u'\n';
            block_start_ = i;
            block_starts_.push_back(block_start_);
        }
        switch (c.unicode()) {
        case u'\r':
            c = i + 1 < text_.size() && in[i + 1] == u'\n' ? QChar(0x200B) : QChar(QChar::LineSeparator);
            break;
        case QChar::ParagraphSeparator:
            c = QChar(QChar::LineSeparator);
            break;
        case 0xFDD0:
        case 0xFDD1:
            c = QChar(QChar::ReplacementCharacter);
            break;
        default:
            break;
        }
        *out++ = c;
    }
    shown.truncate(out - shown.constData());
    if (end == taken_ && !(source_ == nullptr && taken_ == text_.size()))
        return false;
    const bool first = taken_ == 0;
    taken_ = end;
    complete_ = !source_ && taken_ == text_.size();
    if (first) {
        setPlainText(shown);
    } else if (!shown.isEmpty()) {
        QScrollBar* scroll = verticalScrollBar();
        // Whoever reads the end of what is in goes on reading the end as it grows: a cursor there moves
        // on with what is appended, and a view scrolled to its end is kept there.
        const QTextCursor reader = textCursor();
        const bool following = (reader.atEnd() && !reader.hasSelection())
            || (scroll->maximum() > 0 && scroll->value() == scroll->maximum());
        QTextCursor end_of_text(document());
        end_of_text.movePosition(QTextCursor::End);
        end_of_text.insertText(shown);
        if (following)
            scroll->setValue(scroll->maximum());
    }
    return true;
}

void LongTextView::take_in_slice()
{
    QElapsedTimer slice;
    slice.start();
    bool progress = true;
    while (!complete_ && progress && slice.elapsed() < SLICE_MS)
        progress = take_in(STEP_CHARS);
    if (complete_) {
        slices_.stop();
        Q_EMIT completed();
    } else {
        slices_.start(progress ? 0 : RETRY_MS);
    }
}

qsizetype LongTextView::stored_at(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    const int number = block.isValid() ? block.blockNumber() : 0;
    if (number < 0 || size_t(number) >= block_starts_.size())
        return taken_;
    return std::min(taken_, block_starts_[size_t(number)] + (position - block.position()));
}

QString LongTextView::spoken_text(int from, int to) const
{
    if (to <= from)
        return {};
    QTextCursor range(document());
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    // One character for each of the document's, so that offsets stay those of the document.
    QString spoken = range.selectedText();
    for (qsizetype i = 0; i < spoken.size(); ++i) {
        const QChar shown = spoken.at(i);
        if (shown != QChar::LineSeparator && shown != QChar::ParagraphSeparator && shown != QChar(0x200B))
            continue;
        const qsizetype at = stored_at(from + int(i));
        const QChar stored = at < text_.size() ? text_.at(at) : QChar();
        const bool line_break
            = stored == u'\n' || stored == QChar::LineSeparator || stored == QChar::ParagraphSeparator;
        if (line_break) {
            spoken[i] = u'\n';
        } else if (stored == u'\r' && shown != QChar::ParagraphSeparator) {
            spoken[i] = stored;
        } else if (shown == QChar::ParagraphSeparator) {
            // A block break of ours inside a long line: no character of the text, and no word's end either.
            spoken[i] = QChar(0x2060);
        }
    }
    return spoken;
}

QMimeData* LongTextView::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    auto* mime = new QMimeData;
    if (!selection.hasSelection())
        return mime;
    const qsizetype from = stored_at(selection.selectionStart());
    QTextCursor end_of_text(document());
    end_of_text.movePosition(QTextCursor::End);
    if (selection.selectionEnd() < end_of_text.position()) {
        const qsizetype to = stored_at(selection.selectionEnd());
        mime->setText(text_.mid(from, std::max<qsizetype>(0, to - from)));
    } else {
        // The end of what is in stands for the end of the whole text, made or read now if need be.
        mime->setText(whole_text().mid(from));
    }
    return mime;
}
