#include "views/long_text_view.h"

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

LongTextView::LongTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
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
