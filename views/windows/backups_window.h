#pragma once

#include "app/backups/restore.h"
#include "platform/runtime/runner.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

// The backup copies, newest first, each with its date and time, size, tasks and whether it is sound;
// restores one of them, or takes a backup now. The folder is listed at once; every copy is opened and
// checked on a worker thread, and a restore or a backup runs there too, so the window never waits.
class BackupsWindow final : public QWidget
{
    Q_OBJECT

public:
    BackupsWindow();
    ~BackupsWindow() override;
    Q_DISABLE_COPY_MOVE(BackupsWindow)

    // Lists the folder again and checks every copy anew.
    void load_backups();
    void restore_selected();
    void back_up_now();

    // Copies still waiting for their check.
    int unchecked() const;
    // A restore or a backup is under way.
    bool working() const { return working_; }

    QLabel* heading = nullptr;
    QListWidget* backup_list = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* restore_button = nullptr;
    QPushButton* backup_now_button = nullptr;

Q_SIGNALS:
    // Every listed copy has been checked.
    void checks_finished();
    // A restore put the copy's data in place: windows showing the old data must close.
    void data_replaced();
    // A restore or a backup ended, and its message box was answered.
    void operation_finished();

private:
    void cancel_checks();
    void show_check(quint64 generation, int row, const CopyCheck& check);
    void show_status();
    void set_working(bool working, const QString& status = {});
    void after_restore(const BackupCopy& copy, const RestoreResult& result);
    void after_backup(const Result<void>& outcome);

    std::vector<BackupCopy> copies_;
    std::vector<std::optional<CopyCheck>> checks_;
    quint64 generation_ = 0;
    bool working_ = false;
    // The checks of the listed copies, one after the other on the runner.
    runner::Job checks_job_;
};
