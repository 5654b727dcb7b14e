#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

class QGlyphRun;
class QPainter;
class QPointF;
class QRawFont;
class QTextLayout;
class QTextLine;

namespace printing
{

// The ink of paper's text: draws laid-out lines so that the page shows every letter and picture and
// a PDF's text layer gives the letters back. Three things stand between a layout and that:
// - a print preview records what it is given and shapes text again when it shows a page, each run
//   on its own and left to right: the colons and spaces between Persian and digits moved. Its glyphs
//   are drawn where the layout placed them; printers and PDF writers still get the text itself;
// - Qt's PDF writer cannot give back letters beyond U+FFFF: in a PDF such a cluster is drawn on its
//   own in a marker colour and listed, for pdf_text_layer.h to give its text back;
// - Qt's PDF writer embeds a font of colour bitmaps without its pictures, so its glyphs came out blank
//   on paper: each is drawn again as a picture over its blank glyph.
class Ink final
{
public:
    // `target` is active on its device; `marked_clusters`, for a PDF, receives the marked clusters in the
    // order they are drawn.
    Ink(QPainter* target, QStringList* marked_clusters);
    Q_DISABLE_COPY_MOVE(Ink)
    ~Ink() = default;

    void draw_line(const QTextLayout& layout, const QTextLine& line, const QPointF& origin);
    void draw_layout(const QTextLayout& layout, const QPointF& origin);

private:
    bool is_colour_font(const QRawFont& font);
    void draw_as_pictures(const QGlyphRun& run, const QPointF& origin);
    static QImage picture_of(const QRawFont& font, quint32 glyph, qreal margin);

    QPainter* painter;
    bool recorded;
    QStringList* clusters;
    QHash<QString, bool> colour_fonts;
    // Each colour glyph's picture, drawn once: the PDF then holds one image of it however often it
    // stands on the pages. A null image: a glyph without a cell to draw in. Each glyph is measured once
    // too, for Qt 6.4 decodes a colour glyph's bitmap anew each time it is asked for its advance.
    QHash<QString, QImage> pictures;
};

} // namespace printing
