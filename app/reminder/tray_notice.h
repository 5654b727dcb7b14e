#pragma once

#include <QtGlobal>

// Windows only; on Linux the reminder speaks to the desktop's notification service instead. The files
// are part of the library everywhere, so that the layer check sees them on either system.
#if defined(Q_OS_WIN)

#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

// The reminder's message on Windows: an icon in the tray with a balloon, which Windows 10 and 11 show
// as a toast. A tray message has no buttons, so the agenda is offered twice: by a click on the message
// and as the first entry of the icon's menu.
class TrayNotice final
{
public:
    TrayNotice(QString summary, QString body, const QString& agenda_label, std::function<void()> agenda_asked,
        std::function<void()> dismissed);
    ~TrayNotice();
    Q_DISABLE_COPY_MOVE(TrayNotice)

    // False on a desktop without a notification area, where a message would go nowhere.
    static bool available();

    void show_message();

private:
    QString summary_;
    QString body_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

#endif
