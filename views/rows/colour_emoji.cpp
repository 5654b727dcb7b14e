#include "views/rows/colour_emoji.h"

#include <QPainter>

#include <algorithm>
#include <limits>

namespace
{

// What holds a bitmap run's place in a laid-out line: a character of the same direction class as
// emoji (other neutral), so that the line is ordered as it is with the emoji, and one every text font
// has, so that laying it out never reaches the bitmap font.
constexpr QChar STAND_IN = u'*';

// Runs kept; beyond this many, the least recently used go.
constexpr int MAX_KEPT_RUNS = 512;

QTextLayout::FormatRange stand_in_format(qsizetype at, qreal spacing)
{
    QTextLayout::FormatRange range;
    range.start = int(at);
    range.length = 1;
    range.format.setForeground(Qt::transparent);
    range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    range.format.setFontLetterSpacing(spacing);
    return range;
}

// How far the text moves the pen: unlike its natural width, without the ink of a last glyph that
// reaches past its advance.
qreal advance_of(const QString& text, const QFont& font, const QList<QTextLayout::FormatRange>& formats = {})
{
    QTextLayout layout(text, font);
    layout.setFormats(formats);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? line.horizontalAdvance() : 0;
}

} // namespace

ColourEmoji::ColourEmoji(const QFont& font)
    : font_(font)
    , advances_(MAX_KEPT_RUNS)
    , glyphs_(MAX_KEPT_RUNS)
{
    // A letter spacing asked for is scaled by the font's resolution; what a stand-in gets is measured.
    const qreal plain = advance_of(QString(STAND_IN), font_);
    constexpr qreal probe = 64;
    const qreal spaced = advance_of(QString(STAND_IN), font_, { stand_in_format(0, probe) });
    spacing_scale_ = spaced > plain ? (spaced - plain) / probe : 1;
}

qreal ColourEmoji::run_advance(const QString& run, int script, const RowMeasures& measures)
{
    const QString key = QString::number(script) + QLatin1Char('/') + run;
    if (const qreal* known = advances_.object(key))
        return *known;
    // Laid out after a letter of its script, the run gets the font and the advances it gets in the row:
    // a script shaped through OpenType tables gets the font's own advances, others rounded ones.
    const QString letter = measures.script_letter(script);
    const qreal advance = advance_of(letter + run, font_) - advance_of(letter, font_);
    advances_.insert(key, new qreal(advance));
    return advance;
}

ColourEmoji::RunGlyphs ColourEmoji::run_glyphs(
    const QString& run, int script, bool right_to_left, const RowMeasures& measures)
{
    const QString key
        = QString::number(script) + QLatin1Char('/') + QLatin1Char(right_to_left ? 'r' : 'l') + QLatin1Char('/') + run;
    if (const RunGlyphs* known = glyphs_.object(key))
        return *known;

    // After a letter of its script, in the direction it has in the row: a run of several emoji
    // between right-to-left words reads from the right.
    const QString letter = measures.script_letter(script);
    QTextLayout layout(letter + run, font_);
    QTextOption option;
    option.setTextDirection(right_to_left ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setPosition(QPointF(0, 0));
    layout.endLayout();

    RunGlyphs kept;
    kept.glyphs = layout.glyphRuns(int(letter.size()), int(run.size()));
    qreal left = kept.glyphs.isEmpty() ? 0 : std::numeric_limits<qreal>::max();
    for (const QGlyphRun& glyphs : std::as_const(kept.glyphs)) {
        for (const QPointF& position : glyphs.positions())
            left = std::min(left, position.x());
    }
    kept.origin = QPointF(left, line.ascent());
    glyphs_.insert(key, new RunGlyphs(kept));
    return kept;
}

QString ColourEmoji::stand_in_text(const QString& text, const QList<RowMeasures::BitmapRun>& runs,
    const RowMeasures& measures, QList<QTextLayout::FormatRange>* formats, QList<qsizetype>* stand_ins)
{
    QString laid = text;
    // From the end, so that the earlier runs keep their places.
    for (auto run = runs.crbegin(); run != runs.crend(); ++run)
        laid.replace(run->start, run->length, STAND_IN);
    qsizetype shift = 0;
    for (const RowMeasures::BitmapRun& run : runs) {
        const qsizetype at = run.start - shift;
        const qreal advance = run_advance(text.mid(run.start, run.length), run.script, measures);
        const qreal own = run_advance(QString(STAND_IN), run.script, measures);
        formats->append(stand_in_format(at, (advance - own) / spacing_scale_));
        stand_ins->append(at);
        shift += run.length - 1;
    }
    return laid;
}

void ColourEmoji::draw_runs(QPainter* painter, const QTextLayout& layout, const QPointF& position, const QString& text,
    const QList<RowMeasures::BitmapRun>& runs, const QList<qsizetype>& stand_ins, const RowMeasures& measures)
{
    for (qsizetype i = 0; i < stand_ins.size() && i < runs.size(); ++i) {
        const QList<QGlyphRun> placed = layout.glyphRuns(int(stand_ins[i]), 1);
        if (placed.isEmpty() || placed.first().positions().isEmpty())
            continue;
        const RowMeasures::BitmapRun& run = runs[i];
        const RunGlyphs kept
            = run_glyphs(text.mid(run.start, run.length), run.script, placed.first().isRightToLeft(), measures);
        const QPointF offset = position + placed.first().positions().first() - kept.origin;
        for (const QGlyphRun& glyphs : kept.glyphs)
            painter->drawGlyphRun(offset, glyphs);
    }
}
