#include "app/reminder/tray_notice.h"

#if defined(Q_OS_WIN)

#include "app/store/paths.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace
{

QIcon program_icon()
{
    // The reminder carries no compiled-in resources, so that it starts fast: the installed logo,
    // else a standard icon rather than an empty square in the tray.
    const QString logo = resource_path(QStringLiteral("assets/logo.jpg"));
    if (QFileInfo(logo).isFile())
        return QIcon(logo);
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
}

} // namespace

TrayNotice::TrayNotice(QString summary, QString body, const QString& agenda_label, std::function<void()> agenda_asked,
    std::function<void()> dismissed)
    : summary_(std::move(summary))
    , body_(std::move(body))
    , menu_(std::make_unique<QMenu>())
    , icon_(std::make_unique<QSystemTrayIcon>(program_icon()))
{
    menu_->setLayoutDirection(Qt::RightToLeft);
    QObject::connect(menu_->addAction(agenda_label), &QAction::triggered, menu_.get(), agenda_asked);
    QObject::connect(menu_->addAction(QStringLiteral("بستن")), &QAction::triggered, menu_.get(), dismissed);
    icon_->setContextMenu(menu_.get());
    icon_->setToolTip(summary_);
    QObject::connect(icon_.get(), &QSystemTrayIcon::messageClicked, icon_.get(), agenda_asked);
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
        [agenda_asked](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                agenda_asked();
        });
}

// The icon goes before its menu: a tray icon must not outlive the menu it points to.
TrayNotice::~TrayNotice()
{
    icon_.reset();
}

bool TrayNotice::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayNotice::show_message()
{
    icon_->show();
    icon_->showMessage(summary_, body_, icon_->icon());
}

#endif
