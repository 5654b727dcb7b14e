#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

#include <functional>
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
//
// Even putting megabytes into a document at once takes a third of a second, so the document gets the
// first screen's worth at once and the rest in slices of a few milliseconds from the event loop, each
// appended at its end: the scroll bar covers what is in so far and grows as the rest comes. A selection
// that reaches the end of what is in reaches the end of the whole text: a cursor at the end moves on
// with what is appended, and copying it copies the rest of the stored text too.
class LongTextView final : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr qsizetype BLOCK_CHARS = 1000;
    // Given at once, before the window is shown: more than the tallest view shows.
    static constexpr qsizetype FIRST_CHARS = 8 * BLOCK_CHARS;
    // One step of a slice; a slice takes steps until SLICE_MS have gone.
    static constexpr qsizetype STEP_CHARS = 16 * BLOCK_CHARS;
    static constexpr int SLICE_MS = 4;

    // Appends the next part of a text made as it is needed and says whether more parts may follow. When
    // `now` is false the part may be left for later (nothing appended, more to follow): the view asks
    // again on a later turn. When true the caller cannot come back (a copy) and the source waits for the
    // part as long as the program waits for anything; a part it still cannot have is left out of that
    // copy.
    using Source = std::function<bool(QString* text, bool now)>;
    // How long the view waits before asking again a source that had nothing to give.
    static constexpr int RETRY_MS = 50;

    explicit LongTextView(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(LongTextView)

    void set_text(const QString& text);
    // The text the parts of `source` make, made no faster than the view takes it in.
    void set_source(Source source);
    // The whole text as it was given or made, made or read now where it is not yet.
    QString text() const { return whole_text(); }
    // Whether the document holds the whole text.
    bool complete() const { return complete_; }
    // Asks the source again at once: it has more to give than when it last had nothing.
    void resume();

Q_SIGNALS:
    void completed();

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    void restart(Source source);
    // Puts up to `chars` more characters of the text into the document; false when nothing could be.
    bool take_in(qsizetype chars);
    void take_in_slice();
    const QString& whole_text() const;
    // Where in the stored text a document position stands.
    qsizetype stored_at(int position) const;
    // The document's characters from `from` to `to` as they stand in the stored text: what a screen
    // reader reads. The document's own line and block separators are not the stored line breaks.
    QString spoken_text(int from, int to) const;
    friend class LongTextAccessible;

    // What is made so far; the source is dropped once it has made its last part.
    mutable QString text_;
    mutable Source source_;
    // How much of text_ the document holds, and where its last block starts in text_.
    qsizetype taken_ = 0;
    qsizetype block_start_ = 0;
    std::vector<qsizetype> block_starts_;
    bool complete_ = true;
    QTimer slices_;
};
