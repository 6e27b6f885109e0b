#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The tool's two pictures, drawn from the SVG resources at the screen's pixel ratio.
namespace TulmPictures {
    // The emblem, designed 128 by 128: wrench and screwdriver on a teal badge. Drawn at its designed
    // scale, centred on a picture of the given size (what lies outside is the badge's clear margin),
    // never larger than that size at any ratio: a label shows a larger picture shifted and cut.
    QPixmap Emblem(qreal devicePixelRatio = 1.0, const QSize& size = QSize(128, 128));
    // 32 by 32: a ballot going into a box.
    QIcon BallotGlyph(qreal devicePixelRatio = 1.0);
} // namespace TulmPictures
