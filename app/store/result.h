#pragma once

#include <QString>

// The result of a storage operation as the windows need it.
struct [[nodiscard]] StoreResult {
    // Busy: another instance holds a lock and the operation was asked not to wait for it.
    enum class Outcome { Ok, Missing, Failed, Cancelled, Busy };
    Outcome outcome = Outcome::Ok;
    QString error;

    bool ok() const { return outcome == Outcome::Ok; }
    bool missing() const { return outcome == Outcome::Missing; }
    bool failed() const { return outcome == Outcome::Failed; }
    bool cancelled() const { return outcome == Outcome::Cancelled; }
    bool busy() const { return outcome == Outcome::Busy; }
    static StoreResult failure(const QString& message) { return { Outcome::Failed, message }; }
    static StoreResult task_missing() { return { Outcome::Missing, {} }; }
    static StoreResult cancellation() { return { Outcome::Cancelled, {} }; }
    static StoreResult lock_held() { return { Outcome::Busy, {} }; }
};
