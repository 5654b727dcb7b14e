#pragma once

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QString>

// The freedesktop.org notification service on the session bus, as far as the reminder uses it. Its two
// signals are the service's own: connecting to them subscribes to the bus's broadcasts.
inline const QString NOTIFICATIONS_SERVICE = QStringLiteral("org.freedesktop.Notifications");
inline const QString NOTIFICATIONS_PATH = QStringLiteral("/org/freedesktop/Notifications");

class Notifications final : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    explicit Notifications(const QDBusConnection& bus, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(Notifications)

Q_SIGNALS:
    // NOLINTBEGIN(readability-identifier-naming): the names are the protocol's
    void ActionInvoked(uint id, const QString& action_key);
    void NotificationClosed(uint id, uint reason);
    // NOLINTEND(readability-identifier-naming)
};
