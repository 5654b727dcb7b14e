/*
 * Builds the whole PDF in memory, gives the marked clusters their text, and only then writes the
 * bytes through a QSaveFile, which replaces the target on commit.
 */
#include "views/paper/pdf_output.h"

#include "platform/runtime/logging.h"
#include "views/paper/painting.h"
#include "views/paper/pdf_text_layer.h"
#include "views/sheet/sheet.h"

#include <QBuffer>
#include <QPdfWriter>
#include <QSaveFile>

namespace printing
{

namespace
{

bool write_pdf(const PrintSheet& sheet, QIODevice* file, const QString& title, const std::atomic<bool>* cancelled)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QStringList clusters;
    {
        QPdfWriter pdf(&buffer);
        // Layout and resolution are set before paint(), which measures the device to split the
        // sheet into pages.
        set_up_pages(&pdf);
        pdf.setResolution(300);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("Vantorel"));
        if (paint(sheet, &pdf, &clusters, cancelled) <= 0)
            return false;
    }
    QByteArray bytes = buffer.buffer();
    buffer.close();
    // Should Qt lay its file out otherwise one day, the marked clusters are still drawn: only their
    // letters are then missing from the text layer, as they were before.
    QString why;
    if (!pdf_text_layer::mark_clusters(&bytes, clusters, &why))
        qCWarning(lcPaper, "PDF text layer: clusters left unmarked: %s", qUtf8Printable(why));
    // A short write counts as a failure, as does the -1 of a write error.
    return file->write(bytes) == bytes.size();
}

} // namespace

bool save_pdf(const PrintSheet& sheet, const QString& path, const QString& title, QString* error,
    const std::atomic<bool>* cancelled)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (!write_pdf(sheet, &file, title, cancelled)) {
        // write_pdf() returns a bare false, so the reason is sought here: the cancel flag first,
        // then the file's own error, and painting if neither is set.
        if (cancelled && cancelled->load())
            *error = QStringLiteral("لغو شد");
        else
            *error = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("painting failed");
        file.cancelWriting();
        return false;
    }
    // The rename happens here and can fail even after every byte was accepted.
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace printing
