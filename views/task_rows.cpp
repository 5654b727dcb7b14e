#include "views/task_rows.h"

#include <QApplication>
#include <QListWidgetItem>
#include <QStringBuilder>
#include <QStyle>
#include <QVarLengthArray>
#include <QWidget>

namespace {

constexpr QChar LF = u'\n';

// Characters whose fonts every sample line uses: Latin, Arabic script with Persian letters and
// digits, and the joiners and direction marks typed with them. Anything else (emoji, symbols,
// other scripts) may come from a font with a taller line, so it goes into the row's shape.
bool in_sample_fonts(char16_t c)
{
    return c < 0x0180 || (c >= 0x0600 && c <= 0x06FF) || (c >= 0x200C && c <= 0x200F);
}

// Latin with an ascender and a descender, Persian letters and a Persian digit.
const QString SAMPLE_LINE = QStringLiteral("Ag \u06A9\u0627\u0631 \u06F1");

// Rows of different shapes in one list are few (three row kinds); this only bounds a list whose
// rows hold many different symbols or scripts.
constexpr int MAX_SHAPES = 2048;

} // namespace

RowKind row_kind(const TaskRow& row, const QString& reference_day)
{
    if (row.status == STATUS_DONE)
        return RowKind::Done;
    if (!row.next_follow_date.isEmpty() && row.next_follow_date < reference_day)
        return RowKind::Overdue;
    return RowKind::Other;
}

QString agenda_row_text(const TaskRow& row, RowKind kind)
{
    switch (kind) {
    case RowKind::Done:
        return QStringLiteral("\u2714 ") % row.title % LF % QStringLiteral("\u0648\u0636\u0639\u06CC\u062A: \u0627\u0646\u062C\u0627\u0645 \u0634\u062F") % LF
            % QStringLiteral("\u0627\u0646\u062C\u0627\u0645 \u062F\u0631: ") % row.done_date % LF % QStringLiteral("\u0646\u0648\u0639: ") % row.task_type % LF
            % QStringLiteral("\u0634\u062E\u0635: ") % row.sender;
    case RowKind::Overdue:
        return QStringLiteral("\U0001F7E0 ") % row.title % LF % QStringLiteral("\u0645\u0627\u0646\u062F\u0647 \u0627\u0632: ") % row.next_follow_date % LF
            % QStringLiteral("\u0646\u0648\u0639: ") % row.task_type % LF % QStringLiteral("\u0634\u062E\u0635: ") % row.sender;
    case RowKind::Other:
        break;
    }
    return QStringLiteral("\U0001F4CC ") % row.title % LF % QStringLiteral("\u0648\u0636\u0639\u06CC\u062A: ") % row.status % LF
        % QStringLiteral("\u0646\u0648\u0639: ") % row.task_type % LF % QStringLiteral("\u0634\u062E\u0635: ") % row.sender % LF
        % QStringLiteral("\u067E\u06CC\u06AF\u06CC\u0631\u06CC: ") % row.next_follow_date;
}

QString browser_row_text(const TaskRow& row, RowKind kind)
{
    switch (kind) {
    case RowKind::Done:
        return agenda_row_text(row, kind);
    case RowKind::Overdue:
        return QStringLiteral("\U0001F7E0 ") % row.title % LF % QStringLiteral("\u0648\u0636\u0639\u06CC\u062A: \u0639\u0642\u0628 \u0627\u0641\u062A\u0627\u062F\u0647") % LF
            % QStringLiteral("\u067E\u06CC\u06AF\u06CC\u0631\u06CC: ") % row.next_follow_date % LF % QStringLiteral("\u0646\u0648\u0639: ") % row.task_type % LF
            % QStringLiteral("\u0634\u062E\u0635: ") % row.sender;
    case RowKind::Other:
        break;
    }
    return QStringLiteral("\U0001F4CC ") % row.title % LF % QStringLiteral("\u0648\u0636\u0639\u06CC\u062A: ") % row.status % LF
        % QStringLiteral("\u067E\u06CC\u06AF\u06CC\u0631\u06CC: ") % row.next_follow_date % LF % QStringLiteral("\u0646\u0648\u0639: ") % row.task_type % LF
        % QStringLiteral("\u0634\u062E\u0635: ") % row.sender;
}

QColor row_background(const TaskRow& row, RowKind kind)
{
    switch (kind) {
    case RowKind::Done:
        return QColor(0xc8, 0xf7, 0xc5);
    case RowKind::Overdue:
        return QColor(0xff, 0xe5, 0xb4);
    case RowKind::Other:
        break;
    }
    if (row.status == STATUS_AWAITING)
        return QColor(0xff, 0xf2, 0xcc);
    return {};
}

QListWidgetItem* make_task_item(const TaskRow& row, const QString& text, RowKind kind)
{
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, row.id);
    const QColor background = row_background(row, kind);
    if (background.isValid())
        item->setBackground(background);
    return item;
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    if (style != measured_style_ || option.font != measured_font_) {
        heights_.clear();
        recent_.clear();
        measured_style_ = style;
        measured_font_ = option.font;
    }

    const QString text = index.data(Qt::DisplayRole).toString();
    // The shape is gathered on the stack: most rows share one of a few shapes, and a lookup should
    // not cost an allocation.
    QVarLengthArray<QChar, 48> shape;
    for (const QChar c : text) {
        if (c == LF || !in_sample_fonts(c.unicode()))
            shape.append(c);
    }
    const QStringView shape_view(shape.constData(), shape.size());
    for (const Shape& known : recent_) {
        if (known.shape == shape_view)
            return {1, known.height};
    }

    const QString key = shape_view.toString();
    auto found = heights_.constFind(key);
    if (found == heights_.constEnd()) {
        // The style measures a row of the same shape: each line is the sample followed by that
        // line's own symbols, so it uses the same fonts as the real line.
        QStyleOptionViewItem sample = option;
        initStyleOption(&sample, index);
        // The row's own text reaches the style with its line feeds made line separators
        // (QStyledItemDelegate::displayText); the sample must break the same way.
        sample.text = SAMPLE_LINE + key;
        sample.text.replace(LF, QChar(QChar::LineSeparator) + SAMPLE_LINE);
        const int height = style->sizeFromContents(QStyle::CT_ItemViewItem, &sample, QSize(), widget).height();
        if (heights_.size() >= MAX_SHAPES) {
            heights_.clear();
            recent_.clear();
        }
        found = heights_.insert(key, height);
    }
    if (recent_.size() >= RECENT_SHAPES)
        recent_.removeFirst();
    recent_.append({key, *found});
    // The width is left to the view, which gives a row the viewport's width and elides a line that
    // does not fit, rather than measuring every line of every row for a horizontal scroll bar.
    return {1, *found};
}
