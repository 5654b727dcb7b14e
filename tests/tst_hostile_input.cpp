// Text that Qt could take for markup, clipboard contents that name files, file names that reorder
// themselves, and the stored values an untouched edit must give back: every form and the detail
// window against them.

#include "app/store/paths.h"
#include "forms/dialogs/messages.h"
#include "forms/fields/form_support.h"
#include "forms/fields/jalali_calendar.h"
#include "forms/task/edit_task.h"
#include "forms/task/followup_form.h"
#include "forms/task/task_form.h"
#include "platform/files/file_ops.h"
#include "tests/support/test_support.h"
#include "views/windows/task_detail.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>
#include <QUrl>

#include <functional>
#include <memory>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/inotify.h>
#endif

using test_support::ModalAnswerer;

namespace
{

// Drives the task forms and the detail window over a temporary data folder, feeds them awkward
// file names, clipboard contents and stored values, and checks what they show, store and open.
// Data slots describe the cases and the slot of the same base name runs once per row, between a
// fresh set-up and a tear-down. Two recorders notice unwanted loading: a process-wide resource
// provider that fills a shared list, emptied before a row, and a kernel watch on a probe image.
// Message boxes and file dialogs block their caller, so the object that answers them has to exist
// before the call that opens them.
const QString ERROR_TITLE = QStringLiteral("خطا");
const QString SUCCESS_TITLE = QStringLiteral("موفق");
const QString ATTACHMENT_PREFIX = QStringLiteral("\U0001F4CE فایل ضمیمه: ");
const QString NO_ATTACHMENT_TEXT = QStringLiteral("\U0001F4CE فایل ضمیمه: ندارد");
const QString RUN_TITLE = QStringLiteral("اجرای برنامه");

// Every resource a text document of this process asked for: an image or a style sheet named in
// markup. Answered with a small image, so that a failing run reads no file either.
QStringList requested_resources;

// Installed by initTestCase as the default provider, so it is asked by documents that have no
// provider of their own. The tests compare requested_resources with an empty list, so one logged
// address is enough to fail a row.
QVariant record_resource(const QUrl& url)
{
    requested_resources << url.toString();
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Tells whether anything opened a file since the watch began. Elsewhere than on Linux it cannot
// tell, and says no.
class OpenWatch final
{
public:
    // Counts from construction on: the kernel queues events from here until opened() reads them.
    // Build it after the watched file has been written, or the writing itself would count as an
    // open.
    explicit OpenWatch(const QString& path)
    {
#if defined(Q_OS_LINUX)
        // Non-blocking matters for the passing case: with no event queued, the read in opened()
        // returns -1 at once instead of waiting for one that never comes.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
#else
        Q_UNUSED(path);
#endif
    }
    ~OpenWatch()
    {
#if defined(Q_OS_LINUX)
        if (fd_ >= 0)
            ::close(fd_);
#endif
    }
    // The destructor closes fd_, so a copy would close the same descriptor a second time.
    Q_DISABLE_COPY_MOVE(OpenWatch)

    bool opened() const
    {
#if defined(Q_OS_LINUX)
        // The kernel refuses a read whose buffer cannot hold the next event, so this must stay
        // larger than one inotify_event; 4096 bytes hold many.
        char events[4096];
        // Any positive byte count means at least one event. Reading takes the events off the
        // queue, so a second call answers for what happened since the first.
        return fd_ >= 0 && ::read(fd_, events, sizeof events) > 0;
#else
        return false;
#endif
    }

private:
    int fd_ = -1;
};

// What a tooltip shows: its text, or for rich text the text of the markup, read without loading
// anything it names.
QString rendered_tooltip(const QString& tip)
{
    // This is the same guess Qt's tooltip makes for text of unknown format, so a tip that Qt would
    // show as plain text comes back unchanged, tags and entities included.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    // Set before setHtml, because parsing can already ask for a linked style sheet. A provider of
    // its own also keeps this document away from record_resource, so that the check does not add
    // to the list it is compared against.
    document.setResourceProvider([](const QUrl&) { return QVariant(); });
    document.setHtml(tip);
    return document.toPlainText();
}

void close_tooltips()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // QTipLabel is a private class of Qt with no public header to cast to, hence the test by
        // class name. A tip left open would let the next row's QToolTip::isVisible() pass on the
        // wrong tooltip.
        if (widget->inherits("QTipLabel"))
            widget->close();
    }
}

// A name that would make a rich-text tooltip read `target`: "/" cannot be in a file name, its
// character reference can.
QString image_name(const QString& target)
{
    // Works on a copy, as replace changes the string in place. For "/dev/zero" the result is "<img
    // src=&#47;dev&#47;zero>.pdf": one legal file name on Unix, which an HTML parser decodes to an
    // image at /dev/zero.
    QString escaped = target;
    escaped.replace(QLatin1Char('/'), QStringLiteral("&#47;"));
    return QStringLiteral("<img src=") + escaped + QStringLiteral(">.pdf");
}

bool has_bidi_control(const QString& text)
{
    for (const QChar ch : text) {
        const char16_t code = ch.unicode();
        // The embeddings, overrides and their terminator are U+202A to U+202E, the isolates U+2066
        // to U+2069, and the three marks stand alone. They all lie below U+10000, so looking at
        // single UTF-16 units misses none of them.
        if ((code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x200E || code == 0x200F
            || code == 0x061C)
            return true;
    }
    return false;
}

bool has_mnemonic(const QString& text)
{
    // The right side merely folds doubled ampersands, so "Save && close" becomes "Save & close"
    // there. If without_mnemonic yields anything else, it took out more than an escaped ampersand,
    // and the text counts as carrying a mnemonic.
    return messages::without_mnemonic(text) != QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// What a message box looked like when it came up.
struct SeenBox {
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;
};

// Answers message boxes like ModalAnswerer and records how each one presented itself.
class BoxInspector final : public QObject
{
public:
    explicit BoxInspector(QMessageBox::StandardButton answer)
        : answer_(answer)
    {
        // Connecting to a member function pointer needs no Q_OBJECT in the receiver, which lets
        // this class live in an unnamed namespace without moc.
        connect(&timer_, &QTimer::timeout, this, &BoxInspector::poll);
        // A modal box runs its own event loop inside the call under test. The timer keeps firing
        // in that loop, which is how poll() gets to run while the test's own code is still waiting
        // for the call to return.
        timer_.start(5);
    }

    // In the order the boxes came up. An empty list after the call means that no box was seen,
    // which the tests use to prove that no question was asked.
    QList<SeenBox> seen;

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The cast gives null when nothing is modal or the modal widget is no message box. A box
        // that is not on screen yet, or is already hidden by its answer, is passed over, so that
        // it is not recorded half built or twice.
        if (!box || !box->isVisible())
            return;
        SeenBox entry { box->windowTitle(), box->text(), box->textFormat(), {} };
        for (QAbstractButton* button : box->buttons())
            entry.buttons << button->text();
        // Recorded before the answer, because the click ends the box and its caller may then
        // destroy it.
        seen << entry;
        // button() returns null when the box does not offer the expected answer. Rejecting it then
        // still ends the box; otherwise the call under test would never return and the run would
        // hang.
        if (QAbstractButton* button = box->button(answer_))
            button->click();
        else
            box->reject();
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
};

using test_support::OpenedUrls;

} // namespace

// QtTest runs the private slots as test functions, apart from the reserved names for set-up and
// tear-down and those ending in _data, which fill the rows for the slot without that ending.
// Renaming one of a pair cuts the tie between them.
class TestHostileInput final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void tooltips_show_paths_as_text_data();
    void tooltips_show_paths_as_text();
    void pastes_insert_plain_text_data();
    void pastes_insert_plain_text();
    void long_single_line_pastes_are_kept_data();
    void long_single_line_pastes_are_kept();
    void untouched_description_is_written_back_as_stored_data();
    void untouched_description_is_written_back_as_stored();
    void failed_load_opens_no_edit_form();
    void file_names_show_their_bidi_controls_data();
    void file_names_show_their_bidi_controls();
    void long_file_names_are_elided();
    void programs_open_only_after_yes_data();
    void programs_open_only_after_yes();
    void relative_attachment_path_is_missing();
    void file_dialog_offers_every_file();
    void message_boxes_show_plain_whole_texts();

private:
    // Creates a small file called `name` in the data folder's "files" directory and returns its
    // path, or an empty string on failure, which the tests check before going on. `name` has to be
    // a single component: a "/" in it would point into a directory that is not made.
    QString make_file(const QString& name);
    QString make_probe_image();
    // The widget that shows the attachment `path` in `window`, with the window kept alive in `owner`.
    QWidget* attachment_widget(const QString& window, const QString& path, std::shared_ptr<QWidget>* owner);

    // Filled by init() and handed back in cleanup(). The helpers dereference it unchecked, so they
    // may be called from a running test but not from a _data slot, which QtTest calls before
    // init().
    std::unique_ptr<test_support::TempDataFolder> data;
};

void TestHostileInput::initTestCase()
{
    test_support::start_up_like_the_program();
    // One provider serves the whole process, so it is set once, before any window is built.
    // Otherwise documents created earlier could load something unrecorded.
    QTextDocument::setDefaultResourceProvider(record_resource);
}

void TestHostileInput::init()
{
    // When this fails QtTest skips the test function, so the tests may rely on `data` being there.
    QVERIFY(test_support::begin_window_test(data));
    requested_resources.clear();
}

void TestHostileInput::cleanup()
{
    // QtTest calls cleanup() after a failed check as well, and such a check leaves the test at
    // once. What the test would have closed itself is therefore closed again here.
    close_tooltips();
    // The handler is a local object of the test that registered it, so the registration should not
    // outlast the row. Where a test set no handler, this changes nothing.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    test_support::end_window_test(data);
}

QString TestHostileInput::make_file(const QString& name)
{
    const QString folder = QDir(data->root()).filePath(QStringLiteral("files"));
    if (!QDir().mkpath(folder))
        return QString();
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("%PDF-1.4\n");
    return path;
}

QString TestHostileInput::make_probe_image()
{
    const QString path = QDir(data->root()).filePath(QStringLiteral("probe.png"));
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // QImage::save reports failure by its result, which becomes an empty path here. The image is a
    // real, loadable one, so markup that names it would cause a genuine read that the watch can
    // notice.
    return image.save(path, "PNG") ? path : QString();
}

QWidget* TestHostileInput::attachment_widget(
    const QString& window, const QString& path, std::shared_ptr<QWidget>* owner)
{
    // "detail" and "edit" start from a task stored with the path, while any other name takes the
    // route of a user who picks the file in a new task. A misspelt window name therefore ends up
    // testing the new task form without complaint.
    if (window == QLatin1String("detail")) {
        auto detail = std::make_shared<TaskDetail>(test_support::insert_task(
            { { QStringLiteral("title"), QStringLiteral("t") }, { QStringLiteral("file_path"), path } }));
        *owner = detail;
        // The label belongs to the window, so the returned pointer is good only as long as *owner
        // holds that window. The same goes for the other two returns.
        return detail->file_label;
    }
    if (window == QLatin1String("edit")) {
        auto form = std::make_shared<EditTask>(test_support::insert_task(
            { { QStringLiteral("title"), QStringLiteral("t") }, { QStringLiteral("file_path"), path } }));
        *owner = form;
        return form->file_button;
    }
    auto form = std::make_shared<TaskForm>();
    *owner = form;
    QStringList answers = { path };
    // Has to be in place before select_file(), which does not return until its file dialog is
    // answered. The answers are passed by address, so the list must outlive the answerer, and its
    // declaration above does that.
    ModalAnswerer answerer(QMessageBox::Ok, test_support::file_dialog_answers(&answers));
    form->select_file();
    return form->file_name_label;
}

void TestHostileInput::tooltips_show_paths_as_text_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");

    // %PROBE% and %FIFO% are placeholders, because the rows are built before init() has made a
    // folder to point into. The test swaps in the real paths. The last name mixes open tags with
    // "&amp;", which must come out as those five characters and not as a lone "&".
    QStringList names = { image_name(QStringLiteral("%PROBE%")), image_name(QStringLiteral("/dev/zero")),
        QStringLiteral("<b>گزارش &amp; <i>سال.pdf") };
#if defined(Q_OS_UNIX)
    // A FIFO would keep a reader waiting for ever: the window would freeze. Made in the test's folder.
    names << image_name(QStringLiteral("%FIFO%"));
#endif
    for (const QString& window : { QStringLiteral("detail"), QStringLiteral("new task"), QStringLiteral("edit") }) {
        for (const QString& name : names)
            QTest::addRow("%s: %s", qPrintable(window), qPrintable(name)) << window << name;
    }
}

void TestHostileInput::tooltips_show_paths_as_text()
{
    QFETCH(QString, window);
    QFETCH(QString, name);

#if defined(Q_OS_UNIX)
    if (name.contains(QLatin1String("%FIFO%"))) {
        const QString fifo = QDir(data->root()).filePath(QStringLiteral("pipe"));
        // mkfifo returns 0 on success. Nobody ever writes to this pipe, so an ordinary open for
        // reading would wait without end.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        name = image_name(fifo);
    }
#endif
    const QString probe = make_probe_image();
    QVERIFY(!probe.isEmpty());
    // The probe's path gets the same escaping as in image_name: "/tmp/a/probe.png" turns into
    // "&#47;tmp&#47;a&#47;probe.png". QString(probe) is a copy, so `probe` itself still names the
    // file for the watch below.
    name.replace(QLatin1String("%PROBE%"), QString(probe).replace(QLatin1Char('/'), QStringLiteral("&#47;")));
    const QString path = make_file(name);
    QVERIFY(!path.isEmpty());
    // Started after the probe was saved and before the window is built, so that a read while
    // filling the label counts as well as one by the tooltip.
    const OpenWatch watch(probe);

    std::shared_ptr<QWidget> owner;
    QWidget* widget = attachment_widget(window, path, &owner);
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    const QString tip = widget->toolTip();
    // Holds for either way of building the tip: plain text is compared as it is, and escaped
    // markup has to decode to exactly the path. A path put unescaped into markup would lose its
    // "<img ...>" part here.
    QCOMPARE(rendered_tooltip(tip), path);

    // Shown the way the mouse resting on the name shows it.
    QToolTip::showText(widget->mapToGlobal(QPoint(2, 2)), tip, widget);
    // Gives the tooltip its chance to be laid out and painted, the point at which an image would
    // be asked for. The two checks for loading come afterwards for that reason.
    QApplication::processEvents();
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), tip);
    QCOMPARE(requested_resources, QStringList());
    QVERIFY2(!watch.opened(), "the tooltip read a file its text names");
    close_tooltips();
    owner->close();
}

void TestHostileInput::pastes_insert_plain_text_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("kind");
    // An empty value means that the paste has nothing to insert, and the test then takes a
    // different check.
    QTest::addColumn<QString>("expected");

    // The first two kinds differ by one space. With plain text on offer its "پیش متن" is expected,
    // while from HTML alone the image between the words vanishes and leaves them joined.
    const QList<std::pair<QString, QString>> kinds = {
        { QStringLiteral("HTML with an image, and its plain text"), QStringLiteral("پیش متن") },
        { QStringLiteral("HTML only, with an image"), QStringLiteral("پیشمتن") },
        { QStringLiteral("HTML only, a linked style sheet"), QStringLiteral("متن") },
        { QStringLiteral("Markdown first, with an image"), QStringLiteral("پیش متن") },
        { QStringLiteral("an image only"), QString() },
    };
    for (const QString& form : { QStringLiteral("new task"), QStringLiteral("edit"), QStringLiteral("follow-up") }) {
        for (const auto& kind : kinds)
            QTest::addRow("%s: %s", qPrintable(form), qPrintable(kind.first)) << form << kind.first << kind.second;
    }
}

void TestHostileInput::pastes_insert_plain_text()
{
    QFETCH(QString, form);
    QFETCH(QString, kind);
    QFETCH(QString, expected);

    // An ordinary image stands for what hostile markup names (a device, a FIFO): whether it is
    // opened at all is what counts, and a failing run then neither hangs nor fills the memory.
    const QString probe = make_probe_image();
    QVERIFY(!probe.isEmpty());
    const QString image = QStringLiteral("<p>پیش<img src=\"") + probe + QStringLiteral("\">متن</p>");
    auto* mime = new QMimeData;
    // The branch is picked from the words of the row's label, so changing a label in the _data
    // slot can silently change the case. Whatever matches none of the prefixes is treated as the
    // image-only kind.
    if (kind.startsWith(QLatin1String("HTML with"))) {
        mime->setHtml(image);
        mime->setText(QStringLiteral("پیش متن"));
    } else if (kind.startsWith(QLatin1String("HTML only, with"))) {
        mime->setHtml(image);
    } else if (kind.contains(QLatin1String("style sheet"))) {
        mime->setHtml(QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"") + probe
            + QStringLiteral("\"></head><body><p>متن</p></body></html>"));
    } else if (kind.startsWith(QLatin1String("Markdown"))) {
        mime->setData(
            QStringLiteral("text/markdown"), (QStringLiteral("پیش![x](") + probe + QStringLiteral(")متن")).toUtf8());
        mime->setText(QStringLiteral("پیش متن"));
    } else {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        mime->setImageData(image);
    }

    std::unique_ptr<QWidget> window;
    QTextEdit* edit = nullptr;
    // text_to_store() belongs to the forms' own field type and not to QTextEdit, so it cannot be
    // called through `edit`. The lambdas hold a bare pointer to the form and are valid while
    // `window` owns it.
    std::function<QString()> to_store;
    if (form == QLatin1String("new task")) {
        auto* task_form = new TaskForm;
        window.reset(task_form);
        edit = task_form->desc_input;
        to_store = [task_form] { return task_form->desc_input->text_to_store(); };
    } else if (form == QLatin1String("edit")) {
        // This form starts with a description, so the row also shows that the paste replaces
        // selected text instead of adding to it.
        auto* edit_form = new EditTask(test_support::insert_task({ { QStringLiteral("title"), QStringLiteral("t") },
            { QStringLiteral("description"), QStringLiteral("قبلی") } }));
        window.reset(edit_form);
        edit = edit_form->desc_input;
        to_store = [edit_form] { return edit_form->desc_input->text_to_store(); };
    } else {
        auto* followup
            = new FollowUpForm(test_support::insert_task({ { QStringLiteral("title"), QStringLiteral("t") } }));
        window.reset(followup);
        edit = followup->result_input;
        to_store = [followup] { return followup->result_input->text_to_store(); };
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Begun after the window is up and directly before the paste, so that what it reports can be
    // put down to the paste and the painting after it.
    const OpenWatch watch(probe);
    edit->setFocus();
    // With everything selected, the paste replaces the whole content, and the field can be
    // compared with `expected` as a whole.
    edit->selectAll();
    // The clipboard takes ownership of the data, so it must not be deleted or reused here.
    QGuiApplication::clipboard()->setMimeData(mime);
    edit->paste();
    // Laid out and painted as the user would see it.
    edit->repaint();
    QApplication::processEvents();

    const QString shown = edit->toPlainText();
    // A text document keeps an inline image as the character U+FFFC, which toPlainText() passes
    // on. Finding it means that an image got in, even if nothing was loaded for it.
    QVERIFY2(!shown.contains(QChar::ObjectReplacementCharacter), "an embedded object was pasted");
    QCOMPARE(requested_resources, QStringList());
    QVERIFY2(!watch.opened(), "the paste read a file the clipboard names");
    if (expected.isEmpty()) {
        // Nothing to insert: the field keeps what it held, the selection included.
        QVERIFY(!shown.contains(QLatin1String("پیش")));
    } else {
        QCOMPARE(shown, expected);
        // What is shown and what would be saved are checked apart, since the field computes the
        // stored text by its own method.
        QCOMPARE(to_store(), expected);
    }
    window->close();
}

void TestHostileInput::long_single_line_pastes_are_kept_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("new task: title") << "new task title";
    QTest::newRow("new task: sender") << "new task sender";
    QTest::newRow("edit: title") << "edit title";
    QTest::newRow("edit: sender") << "edit sender";
    QTest::newRow("follow-up: person") << "person";
    QTest::newRow("edit: deadline") << "edit deadline";
}

void TestHostileInput::long_single_line_pastes_are_kept()
{
    QFETCH(QString, field);

    // Past Qt's usual limit of 32,767 characters for a line edit.
    const QString long_text = QStringLiteral("آغاز") + QString(40000, QChar(0x0628)) + QStringLiteral("پایان");
    const qint64 id = test_support::insert_task({ { QStringLiteral("title"), QStringLiteral("t") } });
    std::unique_ptr<QWidget> window;
    QLineEdit* edit = nullptr;
    // The start of the row's text picks the form and its end picks the field: "edit sender" gives
    // EditTask and its sender_input. "person" matches neither start and falls through to the
    // follow-up form.
    if (field.startsWith(QLatin1String("new task"))) {
        auto* form = new TaskForm;
        window.reset(form);
        edit = field.endsWith(QLatin1String("title")) ? form->title_input : form->sender_input;
    } else if (field.startsWith(QLatin1String("edit"))) {
        auto* form = new EditTask(id);
        window.reset(form);
        edit = field.endsWith(QLatin1String("title"))
            ? form->title_input
            : (field.endsWith(QLatin1String("sender")) ? form->sender_input : form->deadline_input->input);
    } else {
        auto* form = new FollowUpForm(id);
        window.reset(form);
        edit = form->person_input;
    }
    window->show();
    edit->setFocus();
    edit->selectAll();
    QGuiApplication::clipboard()->setText(long_text);
    edit->paste();
    // Sizes come first, so that a cut is reported as two numbers, such as 32767 against the full
    // length, before two strings of over 40,000 characters are compared.
    QCOMPARE(edit->text().size(), long_text.size());
    QCOMPARE(edit->text(), long_text);
    window->close();
}

void TestHostileInput::untouched_description_is_written_back_as_stored_data()
{
    QTest::addColumn<QString>("description");
    QTest::newRow("no-break space") << QStringLiteral("ده\u00A0درصد");
    QTest::newRow("carriage return") << QStringLiteral("سطر یک\rسطر دو");
    QTest::newRow("CR LF") << QStringLiteral("سطر یک\r\nسطر دو\r\n");
    QTest::newRow("line separator") << QStringLiteral("سطر یک\u2028سطر دو");
    QTest::newRow("paragraph separator") << QStringLiteral("بند یک\u2029بند دو");
    QTest::newRow("all of them") << QStringLiteral("a\u00A0b\rc\r\nd\u2028e\u2029f\n");
}

void TestHostileInput::untouched_description_is_written_back_as_stored()
{
    QFETCH(QString, description);

    const qint64 id = test_support::insert_task(
        { { QStringLiteral("title"), QStringLiteral("t") }, { QStringLiteral("description"), description } });
    {
        ModalAnswerer answerer;
        EditTask form(id);
        form.show();
        // A change elsewhere in the form leaves the description alone.
        form.title_input->setText(QStringLiteral("عنوان تازه"));
        QTest::mouseClick(form.save_button, Qt::LeftButton);
        // Comes before the database is read, so that the comparison below sees the result of the
        // save and not the old row.
        QVERIFY(test_support::writes_landed());
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().title, SUCCESS_TITLE);
    }
    QCOMPARE(test_support::sql_value(QStringLiteral("SELECT description FROM tasks WHERE id = ?"), { id }).toString(),
        description);
    // Proves that the save really wrote the row. Without it, an unchanged description would also
    // be found after a save that did nothing.
    QCOMPARE(test_support::sql_value(QStringLiteral("SELECT title FROM tasks WHERE id = ?"), { id }).toString(),
        QStringLiteral("عنوان تازه"));

    // Once the user edits the description, what the field shows is what is stored.
    {
        ModalAnswerer answerer;
        EditTask form(id);
        form.show();
        form.desc_input->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.desc_input, QStringLiteral("!"));
        QTest::mouseClick(form.save_button, Qt::LeftButton);
        QVERIFY(test_support::writes_landed());
        QCOMPARE(answerer.seen.size(), 1);
        const QString stored
            = test_support::sql_value(QStringLiteral("SELECT description FROM tasks WHERE id = ?"), { id }).toString();
        // In the "CR LF" row the text ends with a line break, so the "!" lands on the last, empty
        // line and the stored value ends in "\n!", without any "\r" left.
        QVERIFY(stored.endsWith(QLatin1Char('!')));
        QVERIFY(!stored.contains(QLatin1Char('\r')));
    }
}

void TestHostileInput::failed_load_opens_no_edit_form()
{
    // The four columns all hold text, so a save from a form that stayed blank would show up as a
    // difference in any of them.
    const QVariantMap columns
        = { { QStringLiteral("title"), QStringLiteral("عنوان") }, { QStringLiteral("sender"), QStringLiteral("اداره") },
              { QStringLiteral("deadline"), QStringLiteral("1404/01/01") },
              { QStringLiteral("description"), QStringLiteral("متن") } };
    const qint64 id = test_support::insert_task(columns);
    const QString row_sql = QStringLiteral("SELECT title, sender, deadline, description FROM tasks WHERE id = ?");
    const QList<QVariantList> before = test_support::sql_rows(row_sql, { id });

    TaskDetail detail(id);
    detail.show();
    {
        // Another program holds the database past the 5-second wait.
        test_support::ForeignLock lock(DB_FILE, "BEGIN EXCLUSIVE");
        // Without the lock the form would simply load, and the rest would prove nothing. The lock
        // lives to the end of this block, so the database is free again when save() is called
        // further down.
        QVERIFY(lock.ok());
        ModalAnswerer answerer;
        QTest::mouseClick(detail.edit_button, Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().title, ERROR_TITLE);
    }
    EditTask* form = detail.edit_window.get();
    // Both outcomes are accepted: no form was created, or one exists but was never shown.
    QVERIFY(!form || !form->isVisible());
    if (form) {
        // Even driven directly, a form that never read its task writes nothing.
        ModalAnswerer answerer;
        form->title_input->setText(QStringLiteral("عنوان دیگر"));
        form->save();
        QVERIFY(test_support::writes_landed());
        // The lock is gone by now, so a write would succeed if the form tried one. The unchanged
        // row therefore speaks for the form and not for a busy database.
        QCOMPARE(test_support::sql_rows(row_sql, { id }), before);
    }
    QCOMPARE(test_support::sql_rows(row_sql, { id }), before);
    detail.close();
}

void TestHostileInput::file_names_show_their_bidi_controls_data()
{
    QTest::addColumn<QString>("name");
    // The same twelve characters that has_bidi_control looks for; extend both together. With
    // U+202E, a right-to-left override, "report" + U+202E + "fdp.exe" is displayed as
    // "reportexe.pdf", so a program looks like a document.
    for (const char16_t code : { u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E', u'\u2066', u'\u2067', u'\u2068',
             u'\u2069', u'\u200E', u'\u200F', u'\u061C' })
        QTest::addRow("U+%04X", unsigned(code)) << (QStringLiteral("report") + QChar(code) + QStringLiteral("fdp.exe"));
}

void TestHostileInput::file_names_show_their_bidi_controls()
{
    QFETCH(QString, name);
    const QString path = make_file(name);
    QVERIFY(!path.isEmpty());

    for (const QString& window : { QStringLiteral("detail"), QStringLiteral("new task"), QStringLiteral("edit") }) {
        std::shared_ptr<QWidget> owner;
        QWidget* widget = attachment_widget(window, path, &owner);
        QString shown;
        // The edit window shows the name on an elided button and the other two on labels, which is
        // why the label cast needs no check of its own.
        if (auto* button = qobject_cast<form_support::ElidedButton*>(widget))
            shown = button->plain_text();
        else
            shown = qobject_cast<QLabel*>(widget)->text();
        // What the user reads ends the way the file's name does, and nothing in it reorders the rest.
        QVERIFY2(!has_bidi_control(shown), qPrintable(window));
        // The name may stand alone or follow a caption that ends in a colon and a space, as in ":
        // report...".
        QVERIFY2(
            shown.startsWith(QLatin1String("report"), Qt::CaseSensitive) || shown.contains(QLatin1String(": report")),
            qPrintable(window));
        QVERIFY2(shown.endsWith(QLatin1String("fdp.exe")), qPrintable(window));
        QVERIFY2(!has_bidi_control(rendered_tooltip(widget->toolTip())), qPrintable(window));
        // The accessible description is what a screen reader gets, and it is built apart from the
        // visible text, so it is checked as well.
        QVERIFY2(!has_bidi_control(widget->accessibleDescription()), qPrintable(window));
        QVERIFY2(widget->accessibleDescription().endsWith(QLatin1String("fdp.exe")), qPrintable(window));
    }
}

void TestHostileInput::long_file_names_are_elided()
{
    // 120 + 3 + 50 + 4 = 177 characters. The 50 Arabic letters take two bytes each in UTF-8, which
    // makes 227 bytes and stays under the usual limit of 255 for one file name. The "&" also tests
    // that the cut text keeps clear of mnemonics.
    const QString name
        = QString(120, QLatin1Char('n')) + QStringLiteral(" & ") + QString(50, QChar(0x0628)) + QStringLiteral(".pdf");
    const QString path = make_file(name);
    QVERIFY(!path.isEmpty());

    for (const QString& window : { QStringLiteral("detail"), QStringLiteral("new task"), QStringLiteral("edit") }) {
        std::shared_ptr<QWidget> owner;
        QWidget* widget = attachment_widget(window, path, &owner);
        owner->show();
        // Where to cut depends on the widget's width, which is settled once the window has been
        // laid out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
        QString shown;
        QString full;
        if (auto* button = qobject_cast<form_support::ElidedButton*>(widget)) {
            // shown_text() is the version cut to fit and plain_text() the whole one; the checks
            // below need both, as the cut must be visible and yet lose nothing.
            shown = button->shown_text();
            full = button->plain_text();
        } else {
            auto* label = qobject_cast<form_support::ElidedLabel*>(widget);
            QVERIFY2(label, qPrintable(window));
            shown = label->shown_text();
            full = label->text();
        }
        // The window keeps its width; the name is cut in the middle, its extension in view.
        QVERIFY2(owner->width() < 800, qPrintable(window));
        // U+2026 is the ellipsis that marks the cut.
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(window + QStringLiteral(": ") + shown));
        QVERIFY2(shown.endsWith(QLatin1String(".pdf")), qPrintable(window));
        // Measured with the widget's own font, so the elided text has to fit the space it is
        // really painted in.
        QVERIFY2(widget->fontMetrics().horizontalAdvance(shown) <= widget->width(), qPrintable(window));
        // Compared by its end, because a caption may come before the name.
        QVERIFY2(full.endsWith(name), qPrintable(window));
        QCOMPARE(rendered_tooltip(widget->toolTip()), path);
        QCOMPARE(widget->accessibleDescription(), path);
        owner->close();
    }
}

void TestHostileInput::programs_open_only_after_yes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("executable_bit");
    QTest::addColumn<bool>("asks");

    QTest::newRow("document") << "report.pdf" << false << false;
    QTest::newRow("Windows program") << "setup.exe" << false << true;
    QTest::newRow("Windows program, capitals") << "SETUP.EXE" << false << true;
    // Windows drops trailing dots from file names, so "setup.exe." can start the same program as
    // "setup.exe". A check that takes the text after the last dot would find an empty extension.
    QTest::newRow("Windows program, trailing dot") << "setup.exe." << false << true;
    QTest::newRow("batch file") << "run.bat" << false << true;
    QTest::newRow("command script") << "run.cmd" << false << true;
    // The last extension decides: ".lnk" makes it a shortcut, although ".pdf" comes before it.
    QTest::newRow("shortcut") << "report.pdf.lnk" << false << true;
    QTest::newRow("installer") << "package.msi" << false << true;
    QTest::newRow("PowerShell script") << "tool.ps1" << false << true;
    QTest::newRow("screen saver") << "pretty.scr" << false << true;
    QTest::newRow("Java archive") << "tool.jar" << false << true;
    QTest::newRow("shell script") << "install.sh" << false << true;
    QTest::newRow("AppImage") << "tool.AppImage" << false << true;
    QTest::newRow("desktop launcher") << "report.desktop" << false << true;
#if defined(Q_OS_UNIX)
    QTest::newRow("executable without an extension") << "tool" << true << true;
    // The counterpart of the "document" row: the extension is the same, and the execute permission
    // alone turns the expected answer from no question to one.
    QTest::newRow("executable with a document's extension") << "invoice.pdf" << true << true;
#endif
}

void TestHostileInput::programs_open_only_after_yes()
{
    QFETCH(QString, name);
    QFETCH(bool, executable_bit);
    QFETCH(bool, asks);

    const QString path = make_file(name);
    QVERIFY(!path.isEmpty());
    if (executable_bit)
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner));

    OpenedUrls opener;
    QList<QUrl>& opened = opener.urls;
    // Qt calls the slot by the name given here, so a file address goes into `opened` and no viewer
    // is started on the machine that runs the tests.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");

    TaskDetail detail(test_support::insert_task(
        { { QStringLiteral("title"), QStringLiteral("t") }, { QStringLiteral("file_path"), path } }));
    QVERIFY(detail.open_file_button->isEnabled());

    // No first: nothing opens.
    {
        BoxInspector inspector(QMessageBox::No);
        detail.open_attachment();
        // A document must open without any question, so its row expects no box at all, and its
        // address is already recorded in this first round.
        QCOMPARE(inspector.seen.size(), asks ? 1 : 0);
        if (asks) {
            QCOMPARE(inspector.seen.first().title, RUN_TITLE);
            QCOMPARE(inspector.seen.first().format, Qt::PlainText);
            QVERIFY(inspector.seen.first().text.contains(file_ops::last_component(path)));
            QCOMPARE(opened, QList<QUrl>());
        } else {
            QCOMPARE(opened, QList<QUrl>({ QUrl::fromLocalFile(path) }));
        }
    }
    // Yes: it opens.
    opened.clear();
    {
        BoxInspector inspector(QMessageBox::Yes);
        detail.open_attachment();
        QCOMPARE(inspector.seen.size(), asks ? 1 : 0);
        // Comparing whole lists also demands that the file was opened exactly once, with its full
        // local path.
        QCOMPARE(opened, QList<QUrl>({ QUrl::fromLocalFile(path) }));
    }
}

void TestHostileInput::relative_attachment_path_is_missing()
{
    // The working directory holds a file of that name; the stored path still names no file.
    QFile here(QDir(data->resources()).filePath(QStringLiteral("relative.pdf")));
    QVERIFY(here.open(QIODevice::WriteOnly));
    here.close();
    // Checks the precondition: resolved against the working directory, the name does find a file.
    // Otherwise the attachment would be missing anyway, and the test would pass for the wrong
    // reason.
    QVERIFY(QFile::exists(QStringLiteral("relative.pdf")));

    OpenedUrls opener;
    QList<QUrl>& opened = opener.urls;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");

    TaskDetail detail(test_support::insert_task({ { QStringLiteral("title"), QStringLiteral("t") },
        { QStringLiteral("file_path"), QStringLiteral("relative.pdf") } }));
    QCOMPARE(detail.file_label->text(), NO_ATTACHMENT_TEXT);
    QVERIFY(!detail.open_file_button->isEnabled());
    ModalAnswerer answerer;
    // Called directly, because the disabled button would swallow a click. The method has to refuse
    // by itself, with an error box and no address handed on.
    detail.open_attachment();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, ERROR_TITLE);
    QCOMPARE(opened, QList<QUrl>());
}

void TestHostileInput::file_dialog_offers_every_file()
{
    const QString path = make_file(QStringLiteral("README"));
    QVERIFY(!path.isEmpty());

    QStringList patterns;
    QStringList button_texts;
    QStringList answers = { path };
    const auto choose = test_support::file_dialog_answers(&answers);
    // Wraps the ready-made answer: the dialog is read first and `choose` runs last, since
    // answering closes the dialog and its filter and buttons could no longer be looked at.
    ModalAnswerer answerer(QMessageBox::Ok, [&](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            const QString filter = dialog->selectedNameFilter();
            // Takes the patterns out of the parentheses: "Files (*.pdf *.png)" gives "*.pdf" and
            // "*.png". A filter without parentheses is split as it stands.
            const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\(([^)]*)\\)")).match(filter);
            patterns = (match.hasMatch() ? match.captured(1) : filter).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
                // Hidden buttons and those with nothing but an icon have no words for the user to
                // read, so they are left out.
                if (button->isVisible() && !button->text().isEmpty())
                    button_texts << button->text();
            }
            for (const QAction* action : dialog->findChildren<QAction*>()) {
                if (!action->text().isEmpty())
                    button_texts << action->text();
            }
        }
        choose(modal);
    });
    TaskForm form;
    form.select_file();

    // A file without an extension is listed and can be chosen.
    QVERIFY(!patterns.isEmpty());
    // A filter of "*.*" would fail here, because it asks for a dot that "README" does not have.
    QVERIFY2(QDir::match(patterns, QStringLiteral("README")), qPrintable(patterns.join(QLatin1Char(' '))));
    // value_or turns "nothing chosen" into an empty string, so that the comparison fails with a
    // readable message.
    QCOMPARE(form.selected_file.value_or(QString()), path);
    // Its buttons and menu entries read as whole Persian words.
    QVERIFY(!button_texts.isEmpty());
    for (const QString& text : button_texts)
        QVERIFY2(!has_mnemonic(text), qPrintable(text));
}

void TestHostileInput::message_boxes_show_plain_whole_texts()
{
    const qint64 id = test_support::insert_task({ { QStringLiteral("title"), QStringLiteral("<b>t</b>") } });
    TaskDetail detail(id);
    {
        // A question: Yes and No as whole words.
        BoxInspector inspector(QMessageBox::No);
        // Blocks until the inspector has answered No. The task is therefore left as it was for the
        // blocks that follow.
        detail.mark_done();
        QCOMPARE(inspector.seen.size(), 1);
        QCOMPARE(inspector.seen.first().format, Qt::PlainText);
        QCOMPARE(inspector.seen.first().buttons.size(), 2);
        for (const QString& text : inspector.seen.first().buttons)
            QVERIFY2(!text.isEmpty() && !has_mnemonic(text), qPrintable(text));
    }
    {
        // A storage error carries the database's own message, which may hold anything.
        BoxInspector inspector(QMessageBox::Ok);
        messages::show_storage_error(&detail, QStringLiteral("<b>database</b> is locked"));
        QCOMPARE(inspector.seen.size(), 1);
        QCOMPARE(inspector.seen.first().title, ERROR_TITLE);
        QCOMPARE(inspector.seen.first().format, Qt::PlainText);
        // The tags must still be there as typed characters. Together with the plain-text format
        // above, this means that the user reads the message literally instead of seeing it in
        // bold.
        QVERIFY(inspector.seen.first().text.endsWith(QLatin1String("<b>database</b> is locked")));
        for (const QString& text : inspector.seen.first().buttons)
            QVERIFY2(!text.isEmpty() && !has_mnemonic(text), qPrintable(text));
    }
    {
        // The forms' own warnings.
        BoxInspector inspector(QMessageBox::Ok);
        EditTask form(id);
        // An empty title makes save() warn, and the box that appears is the form's own.
        form.title_input->clear();
        form.save();
        QCOMPARE(inspector.seen.size(), 1);
        QCOMPARE(inspector.seen.first().format, Qt::PlainText);
        for (const QString& text : inspector.seen.first().buttons)
            QVERIFY2(!text.isEmpty() && !has_mnemonic(text), qPrintable(text));
    }
    QCOMPARE(requested_resources, QStringList());
}

QTEST_MAIN(TestHostileInput)
#include "tst_hostile_input.moc"
