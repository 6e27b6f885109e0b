#include "app/TulmPictures.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace {
    // The design (side by side logical pixels) centred on a picture of size logical pixels.
    QPixmap render(const QString& resource, int side, const QSize& size, qreal ratio)
    {
        // Rounded down: a picture one device pixel too large is already shown shifted.
        QPixmap pixmap(int(std::floor(size.width() * ratio)), int(std::floor(size.height() * ratio)));
        pixmap.fill(Qt::transparent);
        QSvgRenderer renderer(resource);
        QPainter painter(&pixmap);
        const qreal drawn = side * ratio;
        renderer.render(&painter, QRectF((pixmap.width() - drawn) / 2, (pixmap.height() - drawn) / 2, drawn, drawn));
        painter.end();
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    }
} // namespace

namespace TulmPictures {
    QPixmap Emblem(qreal devicePixelRatio, const QSize& size)
    {
        return render(QStringLiteral(":/viravozedaverov/images/emblem.svg"), 128, size, devicePixelRatio);
    }

    QIcon BallotGlyph(qreal devicePixelRatio)
    {
        return QIcon(render(QStringLiteral(":/viravozedaverov/images/ballot.svg"), 32, QSize(32, 32), devicePixelRatio));
    }
} // namespace TulmPictures
