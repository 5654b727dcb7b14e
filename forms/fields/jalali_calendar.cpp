#include "forms/fields/jalali_calendar.h"

#include "platform/calendar/jalali_date.h"
#include "platform/calendar/jalali_holidays.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSizePolicy>
#include <QStringList>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

namespace
{

const QString PICKER_TITLE = QStringLiteral("انتخاب تاریخ");
const QString CALENDAR_ICON_TEXT = QStringLiteral("\U0001F4C5");
constexpr int DAY_BUTTON_WIDTH = 45;
constexpr int DAY_BUTTON_HEIGHT = 35;
constexpr int MAX_WEEK_ROWS = 6;
// The day buttons' dynamic property that the style sheet colours days off by.
constexpr char HOLIDAY_PROPERTY[] = "holiday";
// The Persian comma and a space, between a day and the reasons it is off.
const QString LIST_SEPARATOR = QStringLiteral("\u060C ");

// A Persian keyboard types Persian digits (some layouts Arabic-Indic ones). Stored dates are compared
// as text, and such a date would sort after every ASCII date: its task would never reach the agenda.
// Every such digit becomes its ASCII digit as it is typed, pasted or dropped; nothing else changes.
// The mapping is one character for one, so the cursor stays where it was.
class AsciiDigitsValidator final : public QValidator
{
public:
    explicit AsciiDigitsValidator(QObject* parent)
        : QValidator(parent)
    {
    }

    State validate(QString& text, int& /*pos*/) const override
    {
        for (QChar& ch : text) {
            const char16_t code = ch.unicode();
            if (code >= 0x06F0 && code <= 0x06F9)
                ch = QChar(u'0' + (code - 0x06F0));
            else if (code >= 0x0660 && code <= 0x0669)
                ch = QChar(u'0' + (code - 0x0660));
        }
        // Dates are never validated: whatever was typed is acceptable.
        return Acceptable;
    }
};

} // namespace

JalaliCalendar::JalaliCalendar(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(PICKER_TITLE);
    resize(400, 450);
    // Qt's Persian translation turns the whole application right to left; the month grid keeps
    // Saturday in the leftmost column and "ماه قبل" to the left of "ماه بعد".
    setLayoutDirection(Qt::LeftToRight);

    const JalaliDate today = JalaliDate::today();
    year = today.year();
    month = today.month();

    main_layout = new QVBoxLayout(this);

    header = new QLabel;
    header->setAlignment(Qt::AlignCenter);
    header->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));
    main_layout->addWidget(header);

    auto* paging = new QHBoxLayout;
    prev_btn = new QPushButton(QStringLiteral("ماه قبل"));
    next_btn = new QPushButton(QStringLiteral("ماه بعد"));
    paging->addWidget(prev_btn);
    paging->addWidget(next_btn);
    main_layout->addLayout(paging);

    week_layout = new QGridLayout;
    const QStringList weekdays = { QStringLiteral("ش"), QStringLiteral("ی"), QStringLiteral("د"), QStringLiteral("س"),
        QStringLiteral("چ"), QStringLiteral("پ"), QStringLiteral("ج") };
    for (int column = 0; column < weekdays.size(); ++column) {
        auto* label = new QLabel(weekdays[column]);
        label->setAlignment(Qt::AlignCenter);
        week_layout->addWidget(label, 0, column);
    }
    main_layout->addLayout(week_layout);

    days_layout = new QGridLayout;
    main_layout->addLayout(days_layout);
    // Six weeks' room whatever the month: a month of five weeks must not hand its spare height to
    // the header and move the paging buttons from under a pointer that pages on. An empty row gets
    // no spacing in a grid, so the gap under each week is part of the row's own height.
    const int week_gap = std::max(0, days_layout->verticalSpacing());
    days_layout->setVerticalSpacing(0);
    for (int row = 1; row <= MAX_WEEK_ROWS; ++row)
        days_layout->setRowMinimumHeight(row, DAY_BUTTON_HEIGHT + week_gap);

    connect(prev_btn, &QPushButton::clicked, this, &JalaliCalendar::previous_month);
    connect(next_btn, &QPushButton::clicked, this, &JalaliCalendar::next_month);

    draw_calendar();
}

void JalaliCalendar::draw_calendar()
{
    while (days_layout->count() > 0) {
        QLayoutItem* item = days_layout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // Hidden now, deleted when the event loop next runs: the old month must not show meanwhile.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    header->setText(QStringLiteral("%1 / %2").arg(month).arg(year));
    // The calendar layer knows years 1 to 3177 only; paging stops at their ends.
    prev_btn->setEnabled(!(year <= JalaliDate::MIN_YEAR && month <= 1));
    next_btn->setEnabled(!(year >= JalaliDate::MAX_YEAR && month >= 12));

    const JalaliDate first = JalaliDate::from_ymd(year, month, 1);
    if (!first.is_valid())
        return;
    int column = first.weekday();
    int row = 1;
    int length = month <= 6 ? 31 : 30;
    if (month == 12 && !JalaliDate::is_leap_year(year))
        length = 29;
    for (int day = 1; day <= length; ++day) {
        auto* button = new QPushButton(QString::number(day));
        button->setFixedSize(DAY_BUTTON_WIDTH, DAY_BUTTON_HEIGHT);
        const JalaliDate date = JalaliDate::from_ymd(year, month, day);
        // A day number alone does not say which month a screen reader is in.
        button->setAccessibleDescription(date.to_text());
        // A day off is drawn in the style sheet's colour for it; the red alone tells neither why nor
        // anything at all to a screen reader, so the reason is in the tool tip and is spoken with the day.
        const QStringList day_off = jalali_holidays::day_off_names(date);
        if (!day_off.isEmpty()) {
            const QString reasons = day_off.join(LIST_SEPARATOR);
            button->setProperty(HOLIDAY_PROPERTY, true);
            button->setToolTip(reasons);
            button->setAccessibleName(button->text() + LIST_SEPARATOR + reasons);
        }
        connect(button, &QPushButton::clicked, this, [this, day] { select_day(day); });
        days_layout->addWidget(button, row, column, Qt::AlignTop);
        if (++column > 6) {
            column = 0;
            ++row;
        }
    }
}

void JalaliCalendar::select_day(int day)
{
    selected_date = QStringLiteral("%1/%2/%3")
                        .arg(year, 4, 10, QLatin1Char('0'))
                        .arg(month, 2, 10, QLatin1Char('0'))
                        .arg(day, 2, 10, QLatin1Char('0'));
    accept();
}

void JalaliCalendar::previous_month()
{
    if (year <= JalaliDate::MIN_YEAR && month <= 1)
        return;
    if (--month == 0) {
        month = 12;
        --year;
    }
    draw_calendar();
}

void JalaliCalendar::next_month()
{
    if (year >= JalaliDate::MAX_YEAR && month >= 12)
        return;
    if (++month == 13) {
        month = 1;
        ++year;
    }
    draw_calendar();
}

DateInputStyle DateInputStyle::new_task()
{
    DateInputStyle style;
    style.button_first = true;
    style.spacing = 8;
    style.input_height = 40;
    style.placeholder = QStringLiteral("1405/06/01");
    style.button_object_name = QStringLiteral("calendarButton");
    style.button_fixed_size = QSize(34, 34);
    return style;
}

DateInputStyle DateInputStyle::edit_task()
{
    DateInputStyle style;
    style.button_object_name = QStringLiteral("calendarButton");
    return style;
}

DateInputStyle DateInputStyle::follow_up()
{
    DateInputStyle style;
    style.button_fixed_width = 45;
    return style;
}

DateInput::DateInput(const QString& default_date, const DateInputStyle& style)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    if (style.spacing >= 0)
        layout->setSpacing(style.spacing);

    input = new QLineEdit;
    input->setValidator(new AsciiDigitsValidator(input));
    input->setText(default_date);
    // Digits lay out left to right, and Qt aligns a line edit by its text's direction: without this a
    // date stood at the left of its field, under captions and beside fields that all stand at the right.
    input->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    if (style.input_height >= 0)
        input->setFixedHeight(style.input_height);
    if (!style.placeholder.isEmpty())
        input->setPlaceholderText(style.placeholder);

    calendar_button = new QPushButton(CALENDAR_ICON_TEXT);
    calendar_button->setAccessibleName(PICKER_TITLE);
    calendar_button->setToolTip(PICKER_TITLE);
    if (!style.button_object_name.isEmpty())
        calendar_button->setObjectName(style.button_object_name);
    if (style.button_fixed_size.isValid())
        calendar_button->setFixedSize(style.button_fixed_size);
    if (style.button_fixed_width >= 0)
        calendar_button->setFixedWidth(style.button_fixed_width);
    // A button of its own natural height stands lower than the line edit beside it: it takes the
    // line edit's height instead.
    if (!style.button_fixed_size.isValid())
        calendar_button->setSizePolicy(calendar_button->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    connect(calendar_button, &QPushButton::clicked, this, &DateInput::open_calendar);

    if (style.button_first) {
        layout->addWidget(calendar_button);
        layout->addWidget(input);
    } else {
        layout->addWidget(input);
        layout->addWidget(calendar_button);
    }
    setLayout(layout);
    // Tab moves through the two in the order they stand in the row.
    if (style.button_first)
        QWidget::setTabOrder(calendar_button, input);
    else
        QWidget::setTabOrder(input, calendar_button);
}

QString DateInput::text() const
{
    return input->text();
}

void DateInput::open_calendar()
{
    // On the heap and watched: should the field go away while the picker runs, the picker goes
    // with it, and nothing here may touch either afterwards.
    QPointer<JalaliCalendar> picker = new JalaliCalendar(this);
    const int result = picker->exec();
    if (!picker)
        return;
    if (result == QDialog::Accepted && !picker->selected_date.isEmpty())
        input->setText(picker->selected_date);
    delete picker.data();
}
