#pragma once

#include "platform/runtime/runner.h"

#include <QTreeView>
#include <QWidget>

#include <optional>

class DeletedPageModel;
class BackgroundWrite;
class QLabel;
class QPushButton;

// The deleted tasks' table. Its rows are read a page at a time, so Qt's search by typing, which reads
// every row until one matches, is left out; a key of its own takes the Delete key to its window.
class DeletedTaskView final : public QTreeView
{
    Q_OBJECT

public:
    explicit DeletedTaskView(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(DeletedTaskView)

    void keyboardSearch(const QString& search) override;

Q_SIGNALS:
    void delete_requested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The tasks deleted in the all-tasks browser, the most recently deleted first: each can be put back
// as it was, or removed for good, one or all at once.
class DeletedWindow final : public QWidget
{
    Q_OBJECT

public:
    DeletedWindow();
    ~DeletedWindow() override;
    Q_DISABLE_COPY_MOVE(DeletedWindow)

    // Reads the list again beside the window; rows_loaded() follows.
    void load_tasks();
    bool loading() const { return loading_; }
    void restore_selected();
    void purge_selected();
    void purge_all();

    QLabel* heading = nullptr;
    QLabel* count_label = nullptr;
    DeletedTaskView* deleted_list = nullptr;
    QPushButton* restore_button = nullptr;
    QPushButton* purge_button = nullptr;
    QPushButton* empty_button = nullptr;

Q_SIGNALS:
    // The list shows the deletions as they are now, or is empty after a failed read.
    void rows_loaded();
    // The emptying finished, whatever came of it.
    void emptied();

private:
    // The deletion of the selected row; none, after a warning, when no row is selected or it is gone.
    std::optional<qint64> selected_deletion();
    void start_listing();
    void show_count();
    void set_busy(bool busy);

    DeletedPageModel* model_ = nullptr;
    runner::Job list_job_;
    runner::Job purge_job_;
    // A restore or a removal of one, on its way beside the window.
    BackgroundWrite* write_ = nullptr;
    bool loading_ = false;
    // The row to select once the list is read again: where the last acted-on row was.
    int reselect_row_ = -1;
    // Where the list was scrolled when it was read again for a change made elsewhere.
    int rescroll_to_ = -1;
};
