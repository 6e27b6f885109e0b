#include "app/TulmPictures.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {
    QPixmap render(const QString& resource, int side, qreal ratio)
    {
        QPixmap pixmap(QSize(side, side) * ratio);
        pixmap.fill(Qt::transparent);
        QSvgRenderer renderer(resource);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    }
} // namespace

namespace TulmPictures {
    QPixmap Emblem(qreal devicePixelRatio)
    {
        return render(QStringLiteral(":/viravozedaverov/images/emblem.svg"), 128, devicePixelRatio);
    }

    QIcon BallotGlyph(qreal devicePixelRatio)
    {
        QIcon icon(render(QStringLiteral(":/viravozedaverov/images/ballot.svg"), 32, devicePixelRatio));
        return icon;
    }
} // namespace TulmPictures
