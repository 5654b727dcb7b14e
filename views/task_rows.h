#pragma once

#include "app/database.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

class QListWidgetItem;
class QStyle;

// How a task row is drawn, judged against a reference day: the shown day in the agenda, today in
// the all-tasks browser. The checks run in this order, so a Done row is never drawn as overdue.
enum class RowKind { Done, Overdue, Other };

RowKind row_kind(const TaskRow& row, const QString& reference_day);

// Row texts: lines joined by line feeds, no line feed at the end. A NULL column adds no text.
QString agenda_row_text(const TaskRow& row, RowKind kind);
QString browser_row_text(const TaskRow& row, RowKind kind);

// The row's background; an invalid colour keeps the list's default.
QColor row_background(const TaskRow& row, RowKind kind);

// A list row with the task's id under TaskIdRole and its background, not yet in any list, so
// that filling it emits nothing.
QListWidgetItem* make_task_item(const TaskRow& row, const QString& text, RowKind kind);

// Sizes multi-line rows without laying out each row's text: a list of thousands of tasks would
// otherwise spend seconds measuring rows that are never on screen. A line is as tall as the tallest
// ascent plus the deepest descent of the fonts its characters are drawn with, and which font draws a
// character depends only on the character and the script of the run it stands in (a space or a digit
// follows the letters before it). So each character is measured once per script, by laying it out
// alone, and a row's height is added up from those measures line by line. Nothing is assumed about
// which font covers what: a "ۀ" that the first font lacks is measured in the font that does draw it.
// The height comes from the index's display text alone, so the delegate serves any item view.
class TaskRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Draws a row as the style does, from a picture of it kept while the row looks the same: drawing
    // a colour emoji decodes its bitmap anew every time, which made each row cost milliseconds, so a
    // scroll step redraws only the rows it brings into view.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct LineMetrics {
        qreal ascent = 0;
        qreal descent = 0;
    };

    void reset(const QStyleOptionViewItem& option, const QStyle* style) const;
    LineMetrics measure(char32_t c, int context_script) const;
    LineMetrics char_metrics(char32_t c, int context_script) const;
    void note_letter(char32_t c, int script) const;

    // Per context script: the index into metrics_ of every BMP character measured so far, -1 for
    // none yet. Characters beyond the BMP (most emoji) go to the hash.
    mutable QHash<int, QList<qint16>> bmp_;
    mutable QHash<quint64, qint16> astral_;
    mutable QList<LineMetrics> metrics_;
    // A letter of each script met, to lay out a space or a digit in a run of that script: the one
    // with the lowest line found so far.
    struct Letter {
        QString text;
        qreal size = 0;
    };
    mutable QHash<int, Letter> script_letter_;
    // What the style adds around the text lines, and an empty line's height.
    mutable int chrome_ = 0;
    mutable LineMetrics empty_line_;
    mutable QFont measured_font_;
    mutable const QStyle* measured_style_ = nullptr;
};
