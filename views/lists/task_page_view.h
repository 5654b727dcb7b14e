#pragma once

#include <QListView>

// The all-tasks browser's list: every row as tall as the first, so that the view never measures
// rows it does not show, and taller for every row as soon as a shown row needs more room. The first
// batch of rows is laid out before the first paint, the rest between events. Return and Enter ask to
// open the selected row, as a double-click does. A printable key is not a search among the rows: that
// would read every row of a list of any length on the GUI thread. It goes to whoever searches the tasks.
class TaskPageView final : public QListView
{
    Q_OBJECT

public:
    // Rows laid out at a time: far more than a screen holds, and few enough to take well under a
    // millisecond.
    static constexpr int LAYOUT_BATCH = 4096;

    explicit TaskPageView(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TaskPageView)

    void setModel(QAbstractItemModel* model) override;

    // The least height of every row: raised when a painted row needs more, back to none on a new list.
    int least_row_height() const { return least_row_height_; }
    void need_row_height(int height);

    void keyboardSearch(const QString& search) override;

Q_SIGNALS:
    void open_requested();
    // A key that Qt would have matched against the rows' texts.
    void text_typed(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int least_row_height_ = 0;
};
