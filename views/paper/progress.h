#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

// Paper work that takes more than a moment, and the dialog that shows it is going on.
namespace printing
{

// A quick print is done before any dialog flashes up.
inline constexpr int SHOW_PROGRESS_AFTER_MS = 400;

// The dialog of paper work that takes more than a moment: application-modal, so that nothing the user
// does meanwhile can close what the work runs for. Its cancel calls `cancel`.
std::unique_ptr<QProgressDialog> progress_dialog(QWidget* parent, const QString& label, std::function<void()> cancel);

// Runs `work` on a worker thread while the events go on; after a moment a progress dialog with
// `label` shows, whose cancel sets the flag `work` is given. Returns when `work` has ended.
void run_beside(QWidget* parent, const QString& label, const std::function<void(const std::atomic<bool>*)>& work);

} // namespace printing
