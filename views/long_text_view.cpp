#include "views/long_text_view.h"

#include <QMimeData>
#include <QStringBuilder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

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
}

void LongTextView::set_text(const QString& text)
{
    text_ = text;
    block_starts_.clear();
    // The text as shown: the same characters at the same places within each block, but for those a
    // document would split into blocks of its own, each standing for a block break of ours.
    const qsizetype length = text.size();
    QString shown(length + length / (BLOCK_CHARS / 2) + 1, Qt::Uninitialized);
    QChar* out = shown.data();
    const QChar* in = text.constData();
    qsizetype block_start = 0;
    block_starts_.push_back(0);
    for (qsizetype i = 0; i < length; ++i) {
        QChar c = in[i];
        const qsizetype in_block = i - block_start;
        if (c == u'\n') {
            // A line break ends a block once the block is long enough, else goes on in it.
            if (in_block >= BLOCK_CHARS / 2) {
                *out++ = u'\n';
                block_start = i + 1;
                block_starts_.push_back(block_start);
                continue;
            }
            c = QChar(QChar::LineSeparator);
        } else if (in_block >= BLOCK_CHARS && !(c.isLowSurrogate() && in[i - 1].isHighSurrogate())) {
            // A line too long for a block goes on in the next one.
            *out++ = u'\n';
            block_start = i;
            block_starts_.push_back(block_start);
        }
        switch (c.unicode()) {
        case u'\r':
            c = i + 1 < length && in[i + 1] == u'\n' ? QChar(0x200B) : QChar(QChar::LineSeparator);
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
    setPlainText(shown);
    moveCursor(QTextCursor::Start);
}

qsizetype LongTextView::stored_at(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    const int number = block.isValid() ? block.blockNumber() : 0;
    if (number < 0 || size_t(number) >= block_starts_.size())
        return text_.size();
    return std::min(text_.size(), block_starts_[size_t(number)] + (position - block.position()));
}

QMimeData* LongTextView::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    const qsizetype from = stored_at(selection.selectionStart());
    const qsizetype to = stored_at(selection.selectionEnd());
    auto* mime = new QMimeData;
    mime->setText(text_.mid(from, std::max<qsizetype>(0, to - from)));
    return mime;
}
