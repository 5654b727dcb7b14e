#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <vector>

// A stored value cut to what a label can show: its first `max_lines` lines and `max_chars` characters,
// of which no more than MAX_LABEL_PICTURES emoji and symbols, with "…" where anything was left out. A
// label lays out all of its text whenever it is sized.
inline constexpr qsizetype MAX_LABEL_PICTURES = 16;
QString label_text(const QString& value, qsizetype max_lines = 6, qsizetype max_chars = 300);

// A read-only text of any length that opens and scrolls in time bounded by what is on screen.
//
// A text edit lays out its whole document as soon as it is shown, so a description of millions of
// characters, or one long line of emoji, froze the window for seconds or minutes. A plain text view
// lays out only the blocks on screen, so the text is given to it in blocks of about BLOCK_CHARS
// characters: short lines share a block (joined by line separators), and a longer line is continued
// over several. Copying maps the selection back to the stored text, so the text copied is the text
// stored.
class LongTextView final : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr qsizetype BLOCK_CHARS = 1000;

    explicit LongTextView(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(LongTextView)

    void set_text(const QString& text);
    // The whole text as it was given.
    QString text() const { return text_; }

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Where in the stored text each block starts.
    qsizetype stored_at(int position) const;

    QString text_;
    std::vector<qsizetype> block_starts_;
};
