/*
 * Answers modal dialogs from a timer, sets up and tears down the data a window test runs on, and
 * turns the layout of shown widgets into text that a check can report. begin_window_test() and
 * end_window_test() bracket a test; the end waits for background writes, runs deferred deletes and
 * looks for windows left open before the data folder goes. The order checks and gap measures share
 * rect_in_window(), so they compare widgets of one window in that window's coordinates.
 */
#include "tests/support/test_support.h"

#include "app/store/schema.h"
#include "forms/dialogs/background_write.h"
#include "program/start_up.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

namespace test_support
{

std::function<void(QWidget*)> file_dialog_answers(QStringList* answers)
{
    return [answers](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            // Any other dialog is rejected without using up an answer, since its exec() would
            // otherwise block the test.
            if (auto* other = qobject_cast<QDialog*>(modal))
                other->reject();
            return;
        }
        const QString path = answers->isEmpty() ? QString() : answers->takeFirst();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // accept() is protected in QFileDialog; through QDialog it still runs the file dialog's own.
        static_cast<QDialog*>(dialog)->accept();
    };
}

ModalAnswerer::ModalAnswerer(QMessageBox::StandardButton button, std::function<void(QWidget*)> other)
    : button_(button)
    , other_(std::move(other))
{
    // A modal exec() holds up the test's own code but runs an event loop, where this timer still
    // fires and poll() can answer from inside.
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start(5);
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen << SeenModal { QStringLiteral("QMessageBox"), box->windowTitle(), box->text() };
        // With Yes and No queued and Ok as the button, the third box gets Ok. An answer the box
        // does not offer is spent all the same, and the box is rejected.
        const QMessageBox::StandardButton wanted = queued_.isEmpty() ? button_ : queued_.takeFirst();
        QAbstractButton* target = box->button(wanted);
        if (target)
            target->click();
        else
            box->reject();
        return;
    }
    // A dialog that other_ leaves open is recorded again on a later tick.
    seen << SeenModal { QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(), QString() };
    if (other_)
        other_(modal);
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
}

QList<QWidget*> visible_top_levels()
{
    QList<QWidget*> result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            result << widget;
    }
    return result;
}

void start_up_like_the_program()
{
    static bool done = false;
    // Without an application nothing is loaded and done stays false, so a later call can still do
    // it.
    if (done || !QCoreApplication::instance())
        return;
    // Once per process: the fonts would be added to the font database again on each call.
    done = true;
    start_up::load_language_and_fonts(*QCoreApplication::instance());
}

bool begin_window_test(std::unique_ptr<TempDataFolder>& data)
{
    // The earlier folder goes first: two tests never share the working directory or APPDATA.
    data.reset();
    // Without the reset above, the new folder would be built first, and the old one's destructor
    // would then put the earlier directory and APPDATA back over the new settings.
    data = std::make_unique<TempDataFolder>();
    if (!data->ok()) {
        qWarning("test_support: no fresh data folder with its data locations");
        return false;
    }
    if (const Result<void> made = create_database(); !made) {
        qWarning("test_support: cannot create the database: %s", qPrintable(made.error()));
        return false;
    }
    return true;
}

std::pair<int, int> ink_columns(QWidget* widget, int inset)
{
    const QImage shot = widget->grab().toImage();
    // These start values survive when nothing dark is found, and the first dark pixel replaces
    // both: dark pixels at columns 12 and 40 give {12, 40}.
    int left = shot.width();
    int right = -1;
    for (int y = inset; y < shot.height() - inset; ++y) {
        for (int x = inset; x < shot.width() - inset; ++x) {
            // Black is 0 and white 255, so the measure needs dark text on a light ground.
            if (qGray(shot.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return { left, right };
}

bool writes_landed()
{
    // qWaitFor() handles events between checks, which lets a finished write report back. The
    // windows are listed afresh each time, hidden ones included, because handling events can open
    // or delete them.
    return QTest::qWaitFor(
        [] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                for (const BackgroundWrite* write : window->findChildren<BackgroundWrite*>()) {
                    if (write->busy())
                        return false;
                }
            }
            return true;
        },
        30000);
}

void end_window_test()
{
    QVERIFY2(writes_landed(), "a write never landed");
    // A window closed with deleteLater() is only gone once its deferred delete has run; the test
    // function never returned to an event loop that would run it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList left;
    for (const QWidget* widget : visible_top_levels())
        left << QStringLiteral("%1 \"%2\"")
                    .arg(QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle());
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("windows left open: ") + left.join(QStringLiteral(", "))));
}

void end_window_test(std::unique_ptr<TempDataFolder>& data)
{
    // A failed QVERIFY2 in there returns from that inner function only, so the folder is still
    // released here.
    end_window_test();
    data.reset();
}

QString theme_sheet()
{
    QFile theme(QStringLiteral(VANTOREL_SOURCE_DIR "/styles/theme.qss"));
    return theme.open(QIODevice::ReadOnly) ? QString::fromUtf8(theme.readAll()) : QString();
}

SheetGuard::SheetGuard(const QString& sheet)
{
    qApp->setStyleSheet(sheet);
}

SheetGuard::~SheetGuard()
{
    // Sets an empty sheet, not the one in force before, so guards do not nest: when an inner one
    // ends, the outer one's sheet is gone too.
    qApp->setStyleSheet(QString());
}

QRect rect_in_window(const QWidget* widget)
{
    // QRect::right() and bottom() name the last pixel inside, so x 10 with width 20 covers 10..29;
    // the comparisons and gaps below rely on that.
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

namespace
{

QString name_of(const QWidget* widget)
{
    const QString name
        = widget->accessibleName().isEmpty() ? widget->property("text").toString() : widget->accessibleName();
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(widget->metaObject()->className()), name);
}

QString describe(const QWidget* widget)
{
    const QRect rect = rect_in_window(widget);
    return QStringLiteral("%1 at x %2..%3, y %4..%5")
        .arg(name_of(widget))
        .arg(rect.left())
        .arg(rect.right())
        .arg(rect.top())
        .arg(rect.bottom());
}

QString not_shown(const QList<QWidget*>& widgets)
{
    for (const QWidget* widget : widgets) {
        if (!widget)
            return QStringLiteral("a widget is missing");
        if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0)
            return QStringLiteral("%1 is not shown").arg(describe(widget));
    }
    return QString();
}

} // namespace

QString one_row_right_to_left(const QList<QWidget*>& row)
{
    if (QString problem = not_shown(row); !problem.isEmpty())
        return problem;
    for (qsizetype i = 1; i < row.size(); ++i) {
        const QRect right = rect_in_window(row[i - 1]);
        const QRect left = rect_in_window(row[i]);
        // The row is listed from its rightmost widget on. With the left one at 10..29, a right one
        // starting at 30 passes and one starting at 29 overlaps and fails.
        if (right.left() <= left.right())
            return QStringLiteral("%1 is not right of %2").arg(describe(row[i - 1]), describe(row[i]));
        // One shared pixel row is enough, so heights may differ: y 0..19 beside 15..40 passes,
        // 0..19 beside 20..40 fails.
        if (right.top() > left.bottom() || left.top() > right.bottom())
            return QStringLiteral("%1 and %2 are not on one line").arg(describe(row[i - 1]), describe(row[i]));
    }
    return QString();
}

QString rows_top_to_bottom(const QList<QList<QWidget*>>& rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (QString problem = not_shown(rows[i]); !problem.isEmpty())
            return problem;
        if (i == 0)
            continue;
        // Compares each widget with each one of the row before, as heights within a row may
        // differ. An empty row leaves nothing to compare, so the rows on either side of it are not
        // checked against each other.
        for (const QWidget* above : rows[i - 1]) {
            for (const QWidget* below : rows[i]) {
                if (rect_in_window(above).bottom() >= rect_in_window(below).top())
                    return QStringLiteral("%1 is not above %2").arg(describe(above), describe(below));
            }
        }
    }
    return QString();
}

QList<QWidget*> shown_children(const QWidget* window)
{
    QList<QWidget*> shown;
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            shown << child;
    }
    return shown;
}

QList<QLabel*> labels_saying(const QWidget* window, const QString& text)
{
    QList<QLabel*> found;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // Matches the raw text exactly, markup included, and counts hidden labels too.
        if (label->text() == text)
            found << label;
    }
    return found;
}

QString heard_name(QWidget* widget)
{
    // The interface stays owned by Qt's accessibility cache, so it is not deleted here.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

int gap_below(const QWidget* above, const QWidget* below)
{
    // The 1 is there because bottom() lies inside the widget: one ending at 19 and one starting at
    // 25 leave rows 20..24, a gap of 5. Touching widgets give 0, overlapping ones a negative
    // number.
    return rect_in_window(below).top() - rect_in_window(above).bottom() - 1;
}

int gap_beside(const QWidget* right, const QWidget* left)
{
    return rect_in_window(right).left() - rect_in_window(left).right() - 1;
}

} // namespace test_support
