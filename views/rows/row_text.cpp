/*
 * Turns a stored task into a coloured list row. A row's kind is settled first, by comparing its
 * status and follow-up date with a reference day; that kind then picks the mark, the labelled
 * lines and the background, so text and item need to be built with the same kind. Stored values
 * pass through one helper that cuts them to a single bounded line, which keeps the number of lines
 * fixed by the kind. The finished text and colour end up in an item that answers them from its own
 * members and leaves other roles to its base class.
 */
#include "views/rows/row_text.h"

#include "views/rows/task_roles.h"

#include <QBrush>
#include <QListWidgetItem>
#include <QStringBuilder>

#include <algorithm>

namespace
{

constexpr QChar LF = u'\n';
constexpr QChar ELLIPSIS = u'\u2026';

// Characters after which a text layout starts a new line.
bool breaks_line(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QString row_field(const QString& value)
{
    // The cut comes at the first line break or after 512 characters, whichever is earlier: "Buy
    // milk\nand eggs" becomes "Buy milk …", and 600 plain characters become 512 plus a space and
    // the ellipsis.
    const qsizetype limit = std::min(value.size(), MAX_ROW_FIELD_CHARS);
    qsizetype end = 0;
    while (end < limit && !breaks_line(value.at(end)))
        ++end;
    // Nothing was left out, so the value goes back unmarked; an empty one ends here too. A value
    // whose only break is its last character still gets the ellipsis.
    if (end == value.size())
        return value;
    // Never half of a surrogate pair.
    if (end > 0 && value.at(end - 1).isHighSurrogate())
        --end;
    return value.left(end) % QLatin1Char(' ') % ELLIPSIS;
}

namespace
{

// The first line: the row's mark, the repeat mark of a repeating task, and the title.
QString title_line(const QString& mark, const TaskRow& row)
{
    if (row.repeats)
        return mark % REPEAT_MARK % row_field(row.title);
    return mark % row_field(row.title);
}

} // namespace

RowKind row_kind(const TaskRow& row, const QString& reference_day)
{
    if (row.status == STATUS_DONE)
        return RowKind::Done;
    // Dates are compared as strings, which follows the calendar only while both sides share a
    // zero-padded, year-first form. The comparison is strict: a task due on the reference day
    // itself is not overdue.
    if (!row.next_follow_date.isEmpty() && row.next_follow_date < reference_day)
        return RowKind::Overdue;
    return RowKind::Other;
}

QString agenda_row_text(const TaskRow& row, RowKind kind)
{
    switch (kind) {
    case RowKind::Done:
        return title_line(QStringLiteral("✔ "), row) % LF % QStringLiteral("وضعیت: ") % STATUS_DONE % LF
            % QStringLiteral("انجام در: ") % row_field(row.done_date) % LF % QStringLiteral("نوع: ")
            % row_field(row.task_type) % LF % QStringLiteral("شخص: ") % row_field(row.sender);
    case RowKind::Overdue:
        return title_line(QStringLiteral("🟠 "), row) % LF % QStringLiteral("مانده از: ")
            % row_field(row.next_follow_date) % LF % QStringLiteral("نوع: ") % row_field(row.task_type) % LF
            % QStringLiteral("شخص: ") % row_field(row.sender);
    case RowKind::Other:
        break;
    }
    return title_line(QStringLiteral("📌 "), row) % LF % QStringLiteral("وضعیت: ") % row_field(row.status) % LF
        % QStringLiteral("نوع: ") % row_field(row.task_type) % LF % QStringLiteral("شخص: ") % row_field(row.sender) % LF
        % QStringLiteral("پیگیری: ") % row_field(row.next_follow_date);
}

QString browser_row_text(const TaskRow& row, RowKind kind)
{
    switch (kind) {
    case RowKind::Done:
        // Finished rows read the same in both lists, so a change to the agenda's Done text shows
        // in the browser too.
        return agenda_row_text(row, kind);
    case RowKind::Overdue:
        return title_line(QStringLiteral("🟠 "), row) % LF % QStringLiteral("وضعیت: عقب افتاده") % LF
            % QStringLiteral("پیگیری: ") % row_field(row.next_follow_date) % LF % QStringLiteral("نوع: ")
            % row_field(row.task_type) % LF % QStringLiteral("شخص: ") % row_field(row.sender);
    case RowKind::Other:
        break;
    }
    return title_line(QStringLiteral("📌 "), row) % LF % QStringLiteral("وضعیت: ") % row_field(row.status) % LF
        % QStringLiteral("پیگیری: ") % row_field(row.next_follow_date) % LF % QStringLiteral("نوع: ")
        % row_field(row.task_type) % LF % QStringLiteral("شخص: ") % row_field(row.sender);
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
    // Reached only for the Other kind: an awaiting task that is overdue keeps the overdue colour.
    if (row.status == STATUS_AWAITING)
        return QColor(0xff, 0xf2, 0xcc);
    return {};
}

QListWidgetItem* make_task_item(const TaskRow& row, const QString& text, RowKind kind)
{
    return new TaskRowItem(row.id, text, row_background(row, kind));
}

// An invalid colour still yields an opaque black value, so the flag, not the number, tells whether
// there is a background.
TaskRowItem::TaskRowItem(qint64 id, const QString& text, const QColor& background)
    : text_(text)
    , background_(background.rgba())
    , has_background_(background.isValid())
{
    QListWidgetItem::setData(TaskIdRole, id);
}

QVariant TaskRowItem::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text_;
    case Qt::BackgroundRole:
        if (has_background_)
            return QBrush(QColor::fromRgba(background_));
        break;
    default:
        break;
    }
    return QListWidgetItem::data(role);
}

void TaskRowItem::setData(int role, const QVariant& value)
{
    // The members change before the base class is called, because a view told of the change may
    // read data() straight away.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        text_ = value.toString();
        break;
    case Qt::BackgroundRole:
        has_background_ = value.isValid();
        background_
            = (value.typeId() == QMetaType::QColor ? value.value<QColor>() : value.value<QBrush>().color()).rgba();
        break;
    default:
        break;
    }
    // The base class keeps the value as well, and tells the list of the change.
    QListWidgetItem::setData(role, value);
}

QListWidgetItem* TaskRowItem::clone() const
{
    // The base class's clone() would make a plain item, losing the text and background held here.
    return new TaskRowItem(*this);
}
