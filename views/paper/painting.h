#pragma once

#include <QStringList>

#include <atomic>
#include <functional>

class PrintSheet;
class QPagedPaintDevice;

namespace printing
{

// A4 portrait with margins of 15 mm: every sheet is laid out and printed on it.
void set_up_pages(QPagedPaintDevice* device);

// Lays the sheet out on the device's pages, in its page layout, and paints them; the number of pages
// painted, 0 when painting could not begin, -1 when `cancelled` became true or `between_pages`
// returned false. With `clusters`, the letters a PDF's text layer cannot give back are drawn in
// marker colours and listed there (see pdf_text_layer.h). `between_pages` is called after each page
// is painted.
int paint(const PrintSheet& sheet, QPagedPaintDevice* device, QStringList* clusters = nullptr,
    const std::atomic<bool>* cancelled = nullptr, const std::function<bool()>& between_pages = {});

} // namespace printing
