#pragma once

#include <QIcon>
#include <QPixmap>

// The tool's two pictures, drawn from the SVG resources at the screen's pixel ratio.
namespace TulmPictures {
    // 128 by 128: wrench and screwdriver on a teal badge.
    QPixmap Emblem(qreal devicePixelRatio = 1.0);
    // 32 by 32: a ballot going into a box.
    QIcon BallotGlyph(qreal devicePixelRatio = 1.0);
} // namespace TulmPictures
