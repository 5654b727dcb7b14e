#pragma once

#include "views/lists/window_slot.h"
#include "views/windows/list_window.h"

#include <optional>
#include <vector>

class DeletedWindow;
class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class SearchIndexBuild;
class TaskPageModel;
class TaskPageView;
class TaskSearch;
template <typename T> class Result;

// Every task, newest first, with a search over title, sender and description and a status filter.
class AllTasks final : public ListWindow
{
    Q_OBJECT

public:
    AllTasks();
    ~AllTasks() override;
    Q_DISABLE_COPY_MOVE(AllTasks)

    // Reloads under the current search text and filter, on the search's worker thread like typing:
    // a search may take as long as the data makes it, which the window never waits for.
    void load_tasks() override;
    // A change of the search text or the filter is searched on a worker thread; true until the list
    // shows the newest one's rows.
    bool searching() const;
    void mark_done();
    void delete_task();
    void open_deleted_tasks();
    // The deleted tasks' window, if open, lists the deletions as they are now.

    QLabel* heading = nullptr;
    QLineEdit* search_input = nullptr;
    QComboBox* status_filter = nullptr;
    TaskPageView* task_list = nullptr;
    QPushButton* refresh_button = nullptr;
    QPushButton* done_button = nullptr;
    QPushButton* delete_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* deleted_button = nullptr;
    WindowSlot<DeletedWindow> deleted_window;
    // While the search index is being built beside the window: how far it is, and a button that stops
    // it (the next opening of the browser goes on with it).
    QLabel* index_progress = nullptr;
    QPushButton* index_cancel_button = nullptr;

Q_SIGNALS:
    // The list shows the rows of the latest search, or is empty after a failed one.
    void rows_loaded();

protected:
    // A closed browser searches no more: its worker lets go of the database at once.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The task of the row the user sees selected; none, after a warning, when no row is selected or
    // its task is gone. A row that is only current (the list took the focus) is not selected.
    std::optional<qint64> selected_task_id();
    // The selected row; invalid, after the same warning, when none is.
    QModelIndex selected_row();
    void open_selected();
    bool load_rows();
    void search();
    // The search run again for a change, its answer shown where the list stands.
    void refresh_in_place();
    bool show_rows(const Result<void>& result, std::vector<qint64> ids);

    TaskPageModel* model_ = nullptr;
    TaskSearch* search_ = nullptr;
    SearchIndexBuild* index_build_ = nullptr;
    // Stopped by the user: not started again while this window lives.
    bool index_build_cancelled_ = false;
    // Stopped by closing the window: started again when it is shown again.
    bool index_build_interrupted_ = false;
    // Ids of the running search's first rows already listed, to which its whole answer is appended.
    size_t first_rows_listed_ = 0;
    // The search under way reads the list again for a change: its answer keeps the selection and the
    // scrolling.
    bool keep_place_ = false;
    // A search cancelled by closing the window, to be run again when it is shown again.
    bool search_interrupted_ = false;
};
