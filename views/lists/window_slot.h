#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>

// One owned window of a kind, as every opener keeps them: putting a new window in releases the
// earlier one, which closes. The release goes through deleteLater(), because the earlier window may
// still be on the call stack (a slot of it may be what opened the new one).
template <typename Window> class WindowSlot final
{
public:
    WindowSlot() = default;
    ~WindowSlot() { delete window_.data(); }
    Q_DISABLE_COPY_MOVE(WindowSlot)

    // Takes ownership of a window built by the caller and releases the previous one.
    Window* replace(std::unique_ptr<Window> fresh)
    {
        release();
        window_ = fresh.release();
        return window_.data();
    }

    void release()
    {
        if (Window* old = window_.data()) {
            window_ = nullptr;
            old->close();
            old->deleteLater();
        }
    }

    Window* get() const { return window_.data(); }
    explicit operator bool() const { return !window_.isNull(); }
    Window* operator->() const { return window_.data(); }

private:
    QPointer<Window> window_;
};
