#pragma once

#include <QString>

#include <atomic>

class PrintSheet;

namespace printing
{

// Writes the sheet as an A4 PDF to `path`, beside its final name first and renamed over it only when
// whole; false, with the reason, when it could not or was cancelled (nothing is left then). The
// letters Qt's writer cannot give back as text are given back through the text layer (see
// pdf_text_layer.h).
bool save_pdf(const PrintSheet& sheet, const QString& path, const QString& title, QString* error,
    const std::atomic<bool>* cancelled = nullptr);

} // namespace printing
