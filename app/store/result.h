#pragma once

#include <QString>

#include <utility>

// Why a store operation did not do what it was asked. The kinds are the ones some caller tells apart,
// each leading to something else on screen. `message` is the cause in the words of whoever refused:
// SQLite's or the file system's, or a Persian text of ours where the kind has one; a window shows it
// after a sentence of its own and logs it.
struct StoreFailure {
    enum class Kind {
        Failed, // the database or the file system refused
        Missing, // the task the operation is for no longer exists; nothing was written
        Cancelled, // stopped because the caller asked it to
        Busy, // another instance holds a lock and the operation was asked not to wait for it
        DiskFull, // the disk is full
        Refused, // a file this program must not use: a newer release's database, a copy that is not sound
    };
    Kind kind = Kind::Failed;
    QString message;

    static StoreFailure failed(const QString& message) { return { Kind::Failed, message }; }
    static StoreFailure missing() { return { Kind::Missing, {} }; }
    static StoreFailure cancelled() { return { Kind::Cancelled, {} }; }
    static StoreFailure busy() { return { Kind::Busy, {} }; }
    static StoreFailure disk_full(const QString& message) { return { Kind::DiskFull, message }; }
    static StoreFailure refused(const QString& message) { return { Kind::Refused, message }; }
};

// What every store operation that can fail returns: its value, or why there is none. A StoreFailure
// converts to the Result of any operation, so a failure is passed on as it came.
template <typename T> class Result;

// The result of an operation that gives nothing back but its success. A Result<T> is one of these
// too: taken as a Result<void>, it keeps what failed and leaves its value behind.
template <> class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    // Not explicit, here and below: an operation returns its failure, or its value, as it is.
    Result(StoreFailure failure)
        : ok_(false)
        , failure_(std::move(failure))
    {
    }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }

    // Only for a result that is not ok.
    const StoreFailure& failure() const
    {
        Q_ASSERT(!ok_);
        return failure_;
    }
    // The failure's message; empty when the operation succeeded.
    QString error() const { return ok_ ? QString() : failure_.message; }

    bool failed() const { return is(StoreFailure::Kind::Failed); }
    bool missing() const { return is(StoreFailure::Kind::Missing); }
    bool cancelled() const { return is(StoreFailure::Kind::Cancelled); }
    bool busy() const { return is(StoreFailure::Kind::Busy); }
    bool disk_full() const { return is(StoreFailure::Kind::DiskFull); }
    bool refused() const { return is(StoreFailure::Kind::Refused); }
    bool is(StoreFailure::Kind kind) const { return !ok_ && failure_.kind == kind; }

private:
    bool ok_ = true;
    StoreFailure failure_;
};

template <typename T> class [[nodiscard]] Result : public Result<void>
{
public:
    Result() = default;
    Result(const T& value)
        : value_(value)
    {
    }
    // By rvalue reference rather than by value: `return rows;` then moves the local in under every
    // compiler, where C++17's rule lets some copy it into a by-value parameter.
    Result(T&& value)
        : value_(std::move(value))
    {
    }
    Result(StoreFailure failure)
        : Result<void>(std::move(failure))
    {
    }

    // Only for a result that is ok.
    T& value() &
    {
        Q_ASSERT(ok());
        return value_;
    }
    const T& value() const&
    {
        Q_ASSERT(ok());
        return value_;
    }
    T&& value() &&
    {
        Q_ASSERT(ok());
        return std::move(value_);
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    T value_ {};
};
