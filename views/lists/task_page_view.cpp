#include "views/lists/task_page_view.h"

#include "views/rows/task_rows.h"

#include <QKeyEvent>
#include <QPointer>
#include <QStyledItemDelegate>

#include <algorithm>

namespace
{

// The rows' own delegate draws and measures; every row is given at least the view's least height.
// A row drawn in less room than it needs raises that height for the whole list.
class PagedRowDelegate final : public QStyledItemDelegate
{
public:
    explicit PagedRowDelegate(TaskPageView* view)
        : QStyledItemDelegate(view)
        , view_(view)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        rows_.paint(painter, option, index);
        QStyleOptionViewItem measured = option;
        measured.rect = QRect();
        const int needed = rows_.sizeHint(measured, index).height();
        if (needed > option.rect.height() && view_)
            view_->need_row_height(needed);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize size = rows_.sizeHint(option, index);
        return { size.width(), std::max(size.height(), view_ ? view_->least_row_height() : 0) };
    }

private:
    QPointer<TaskPageView> view_;
    TaskRowDelegate rows_;
};

} // namespace

TaskPageView::TaskPageView(QWidget* parent)
    : QListView(parent)
{
    // Rows are measured once for the whole list: the view would otherwise read and measure each of
    // the listed tasks on every reload.
    setUniformItemSizes(true);
    // Rows are laid out a batch at a time, the first batch before the first paint and the rest between
    // events: a list of a hundred thousand rows would otherwise hold up its first screen for every row
    // below it.
    setLayoutMode(QListView::Batched);
    setBatchSize(LAYOUT_BATCH);
    setItemDelegate(new PagedRowDelegate(this));
    // Rows of five lines in the same colour would otherwise run into one another.
    setSpacing(2);
}

void TaskPageView::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, &QAbstractItemModel::modelAboutToBeReset, this, nullptr);
    QListView::setModel(model);
    if (model)
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { least_row_height_ = 0; });
}

void TaskPageView::need_row_height(int height)
{
    if (height <= least_row_height_)
        return;
    least_row_height_ = height;
    // Not while a row is being painted: the new height applies from the next layout, queued.
    QMetaObject::invokeMethod(
        this, [this] { doItemsLayout(); }, Qt::QueuedConnection);
}

void TaskPageView::keyboardSearch(const QString& search)
{
    if (!search.isEmpty())
        Q_EMIT text_typed(search);
}

void TaskPageView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
        event->accept();
        Q_EMIT open_requested();
        return;
    }
    QListView::keyPressEvent(event);
}
