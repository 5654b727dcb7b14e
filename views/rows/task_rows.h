#pragma once

#include <QStyledItemDelegate>

#include <memory>

class QStyle;

// Draws and sizes the multi-line task rows of both lists.
//
// The style draws the row's background, selection and focus; the text is placed where the style
// places it, elided where the style elides it, in the colour the style gives it, but laid out here:
// RowMeasures sizes a row without laying it out, and ColourEmoji draws its emoji from kept glyphs.
// Only the part of a row's text that can be on screen is measured or drawn. The height comes from the
// index's display text alone, so the delegate serves any item view.
class TaskRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~TaskRowDelegate() override;
    Q_DISABLE_COPY_MOVE(TaskRowDelegate)

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Rows are also kept as pictures while they look the same, so that a scroll step redraws only the
    // rows it brings into view.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What is measured and kept for one look of one kind of list; every delegate that draws with the
    // same look shares it, so that a window opened again measures nothing anew.
    struct Look;

private:
    std::shared_ptr<Look> look_for(const QStyleOptionViewItem& option, const QStyle* style) const;
    void draw_row(QPainter* painter, const QStyleOptionViewItem& row, const QStyle* style, Look& look) const;
    void draw_text(QPainter* painter, const QString& text, const QTextOption& option, const QPointF& position,
        int line_width, Look& look) const;

    mutable std::shared_ptr<Look> look_;
};
