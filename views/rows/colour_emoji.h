#pragma once

#include "views/rows/row_measures.h"

#include <QCache>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTextLayout>

class QPainter;

// Colour emoji drawn from kept glyphs.
//
// Qt's FreeType engine keeps no glyph cache for fonts of colour bitmaps (measured on Qt 6.4, the
// version Debian 12 ships): every shaping of a line holding an emoji decodes the emoji's PNG again,
// which made each row cost milliseconds. So each run of emoji is shaped once and its glyphs are kept;
// in the laid-out line an invisible stand-in of the run's width and direction class holds its place,
// and the kept glyphs are drawn over it. When the oldest Qt the program supports caches these glyphs
// itself (check with bench_all_tasks_reload on a list of emoji titles), this unit and the bitmap runs
// that RowMeasures finds for it can go, and rows are laid out with their own text.
class ColourEmoji final
{
public:
    explicit ColourEmoji(const QFont& font);
    Q_DISABLE_COPY_MOVE(ColourEmoji)

    // The text to lay out, with each run stood in for, and the formats that give each stand-in its
    // run's width; `stand_ins` receives where they are.
    QString stand_in_text(const QString& text, const QList<RowMeasures::BitmapRun>& runs, const RowMeasures& measures,
        QList<QTextLayout::FormatRange>* formats, QList<qsizetype>* stand_ins);
    // Draws the kept glyphs of each run over its stand-in in the laid-out text.
    void draw_runs(QPainter* painter, const QTextLayout& layout, const QPointF& position, const QString& text,
        const QList<RowMeasures::BitmapRun>& runs, const QList<qsizetype>& stand_ins, const RowMeasures& measures);

private:
    // A run's glyphs as laid out once, and the point of them that sits on the run's origin on the
    // baseline: drawn again, they come from the glyph cache and are never shaped again.
    struct RunGlyphs {
        QList<QGlyphRun> glyphs;
        QPointF origin;
    };

    qreal run_advance(const QString& run, int script, const RowMeasures& measures);
    RunGlyphs run_glyphs(const QString& run, int script, bool right_to_left, const RowMeasures& measures);

    QFont font_;
    // How much of a letter spacing asked for the layout gives.
    qreal spacing_scale_ = 1;
    QCache<QString, qreal> advances_;
    QCache<QString, RunGlyphs> glyphs_;
};
