#pragma once

#include <QDialog>
#include <QSize>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// A modal month grid of the Solar Hijri calendar. It pages one month at a time and returns the
// clicked day as Jalali date text.
class JalaliCalendar final : public QDialog
{
    Q_OBJECT

public:
    explicit JalaliCalendar(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(JalaliCalendar)

    void draw_calendar();
    void select_day(int day);
    void previous_month();
    void next_month();

    int year = 0;
    int month = 0;
    QString selected_date;
    QLabel* header = nullptr;
    QPushButton* prev_btn = nullptr;
    QPushButton* next_btn = nullptr;
    QGridLayout* week_layout = nullptr;
    QGridLayout* days_layout = nullptr;
    QVBoxLayout* main_layout = nullptr;
};

// How a form presents its date fields; the behaviour is the same in all of them.
struct DateInputStyle {
    bool button_first = false; // the calendar button added before the line edit
    int spacing = -1; // -1 keeps the layout's default
    int input_height = -1; // fixed line-edit height, -1 for none
    QString placeholder;
    QString button_object_name;
    QSize button_fixed_size; // invalid for none
    int button_fixed_width = -1; // -1 for none

    static DateInputStyle new_task();
    static DateInputStyle edit_task();
    static DateInputStyle follow_up();
};

// A line edit for a date and a "📅" button that fills it from the picker. The text is kept as typed,
// except that Persian and Arabic-Indic digits become ASCII digits, so that dates compare correctly.
class DateInput final : public QWidget
{
    Q_OBJECT

public:
    explicit DateInput(const QString& default_date = QString(), const DateInputStyle& style = DateInputStyle());
    Q_DISABLE_COPY_MOVE(DateInput)

    QString text() const;
    void open_calendar();

    QLineEdit* input = nullptr;
    QPushButton* calendar_button = nullptr;
};
