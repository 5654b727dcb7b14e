#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

// Letters that Qt's PDF writer draws but cannot give back as text.
//
// A PDF reader turns drawn glyphs back into letters through a map the writer builds from each font's
// character map, and Qt (6.4, the oldest it supports here) builds it from the Basic Multilingual Plane
// only: emoji and letters beyond U+FFFF were drawn, but could not be searched or copied, and the
// joiners and variation selectors, which have no glyph of their own, were lost. So the printed sheet
// draws such a cluster on its own, in one of the near-black `marker` colours, and `mark_clusters`
// then wraps each text object drawn in a marker colour in the standard marked-content span whose
// ActualText is the cluster's text: readers take the span's text in place of its glyphs.
namespace pdf_text_layer
{

// How many marker colours there are; the clusters of a document take them in turn.
inline constexpr int MARKERS = 64;

// The colour the `index`th marked cluster of a document is drawn in: black to the eye and to a
// printer, but not exactly black, and distinct from the clusters next to it.
QColor marker(qsizetype index);

// Wraps the text objects drawn in a marker colour in `pdf` (as Qt's PDF writer writes it) with the
// ActualText of their cluster: `texts` holds the clusters in the order they were drawn. A cluster
// drawn in several text objects (several fonts) gives its text with the first and nothing with the
// rest. False, with `pdf` untouched and the cause in `error`, when the file is not a well-formed PDF.
bool mark_clusters(QByteArray* pdf, const QStringList& texts, QString* error = nullptr);

} // namespace pdf_text_layer
