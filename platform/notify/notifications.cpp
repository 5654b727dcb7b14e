/*
 * Binds the D-Bus proxy to the notification service on the caller's bus.
 */
#include "platform/notify/notifications.h"

Notifications::Notifications(const QDBusConnection& bus, QObject* parent)
    : QDBusAbstractInterface(NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, "org.freedesktop.Notifications", bus, parent)
{
}
