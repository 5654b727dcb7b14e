#include "views/windows/ui_main.h"

#include "app/store/changes.h"
#include "app/store/paths.h"
#include "forms/task/task_form.h"
#include "views/windows/agenda_window.h"
#include "views/windows/all_tasks.h"
#include "views/windows/backups_window.h"
#include "views/windows/today_line.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace
{

QLabel* centred_label(const QString& text, const QString& style)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(style);
    return label;
}

QPushButton* card_button(const QString& text, const QString& accessible_description)
{
    auto* button = new QPushButton(text);
    button->setMinimumHeight(55);
    button->setMaximumWidth(420);
    button->setAccessibleDescription(accessible_description);
    return button;
}

} // namespace

QImage read_fitted_image(const QString& path, int box)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isEmpty())
        reader.setScaledSize(size.scaled(box, box, Qt::KeepAspectRatio));
    // A format that cannot decode at another size is scaled by the reader after decoding.
    return reader.read();
}

MainPage::MainPage()
{
    // For as long as the program runs: another program's writes reach every open window.
    StoreChanges::watch_other_programs(this);
    setWindowTitle(QStringLiteral("پیگیری کارها"));
    resize(750, 600);
    setLayoutDirection(Qt::RightToLeft);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->addStretch();

    logo = new QLabel;
    logo->setAlignment(Qt::AlignCenter);
    logo->setAccessibleName(QStringLiteral("نشان برنامه"));
    const QImage image = read_fitted_image(resource_path(QStringLiteral("assets/logo.jpg")), 180);
    if (!image.isNull())
        logo->setPixmap(QPixmap::fromImage(image));
    layout->addWidget(logo, 0, Qt::AlignCenter);
    layout->addSpacing(10);

    layout->addWidget(centred_label(
        QStringLiteral("MIRVOLAN"), QStringLiteral("font-size:28px;\nfont-weight:bold;\ncolor:#102A43;")));
    // Today's line reads as the subtitle's second line, with no gap between them; it and the card's
    // closer buttons make the room the window needs for it at 900 x 600.
    auto* subtitle_block = new QVBoxLayout;
    subtitle_block->setSpacing(0);
    subtitle_block->addWidget(
        centred_label(QStringLiteral("مدیریت و پیگیری کارها"), QStringLiteral("font-size:16px;\ncolor:#486581;")));
    today_line = new TodayLine(this);
    subtitle_block->addWidget(today_line);
    layout->addLayout(subtitle_block);
    // The one gap that gives way, should the fonts make the column taller than the window: a window
    // of 900 x 600 then shows all of it, with the card a little closer to the subtitle.
    layout->addSpacerItem(new QSpacerItem(0, 30, QSizePolicy::Minimum, QSizePolicy::Maximum));

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("mainCard"));
    card->setFrameShape(QFrame::NoFrame);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setSpacing(14);
    new_task_button
        = card_button(QStringLiteral("➕ ثبت کار جدید"), QStringLiteral("فرم ثبت کار جدید را باز می\u200Cکند"));
    calendar_button = card_button(QStringLiteral("📅 تقویم کارها"), QStringLiteral("کارهای یک روز را نشان می\u200Cدهد"));
    all_tasks_button
        = card_button(QStringLiteral("📁 همه کارها"), QStringLiteral("همه کارها را با جستجو نشان می\u200Cدهد"));
    card_layout->addWidget(new_task_button, 0, Qt::AlignCenter);
    card_layout->addWidget(calendar_button, 0, Qt::AlignCenter);
    card_layout->addWidget(all_tasks_button, 0, Qt::AlignCenter);
    layout->addWidget(card, 0, Qt::AlignCenter);

    layout->addStretch();
    auto* footer = centred_label(PUBLISHER_ADDRESS, QStringLiteral("color:#486581;\nfont-size:14px;"));
    footer->setTextFormat(Qt::PlainText);
    // A secondary button below the card, in the footer's row: the column has no height to spare at
    // 900 x 600, and the three main buttons keep their size.
    backups_button = new QPushButton(QStringLiteral("\U0001F5C2 پشتیبان\u200Cها"));
    backups_button->setObjectName(QStringLiteral("secondaryButton"));
    // As low as the address beside it, so that the row costs the column nothing; the focus frame is
    // thicker by as much as the padding gives up.
    backups_button->setStyleSheet(QStringLiteral(
        "QPushButton { padding: 0px 12px; font-size: 13px; }\nQPushButton:focus { padding: 0px 11px; }"));
    backups_button->setAccessibleName(QStringLiteral("پشتیبان\u200Cها"));
    backups_button->setAccessibleDescription(
        QStringLiteral("نسخه\u200Cهای پشتیبان را نشان می\u200Cدهد و بازمی\u200Cگرداند"));
    // The address stays in the middle: the columns either side of it share the rest alike.
    auto* footer_row = new QGridLayout;
    footer_row->addWidget(backups_button, 0, 0, Qt::AlignLeading | Qt::AlignVCenter);
    footer_row->addWidget(footer, 0, 1);
    footer_row->setColumnStretch(0, 1);
    footer_row->setColumnStretch(2, 1);
    layout->addLayout(footer_row);

    connect(new_task_button, &QPushButton::clicked, this, &MainPage::open_task_form);
    connect(calendar_button, &QPushButton::clicked, this, &MainPage::open_agenda);
    connect(all_tasks_button, &QPushButton::clicked, this, &MainPage::open_all_tasks);
    connect(backups_button, &QPushButton::clicked, this, &MainPage::open_backups);
}

MainPage::~MainPage() = default;

void MainPage::open_task_form()
{
    task_form.replace(std::make_unique<TaskForm>())->show();
}

void MainPage::open_agenda()
{
    auto window = std::make_unique<AgendaWindow>();
    // A window whose first load failed has already said why; the earlier one stays.
    if (!window->loaded())
        return;
    agenda_window.replace(std::move(window))->show();
}

void MainPage::open_all_tasks()
{
    auto window = std::make_unique<AllTasks>();
    if (!window->loaded())
        return;
    all_tasks_window.replace(std::move(window))->show();
}

void MainPage::open_backups()
{
    BackupsWindow* window = backups_window.replace(std::make_unique<BackupsWindow>());
    connect(window, &BackupsWindow::data_replaced, this, &MainPage::close_data_windows);
    window->show();
}

void MainPage::close_data_windows()
{
    task_form.release();
    agenda_window.release();
    all_tasks_window.release();
    // The counts of the restored data.
    today_line->refresh();
    // The windows those opened (details, forms) go with them, but only once the deferred deletes run:
    // they close now, before the user is told that the restore is done.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window != backups_window.get() && window->isVisible())
            window->close();
    }
}
