/*
 * Paints the whole widget as one solid block in its palette's WindowText colour.
 */
#include "frame/TulmShape.h"

#include <QPainter>

TShape::TShape(QWidget* parent)
    : QWidget(parent)
{
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::WindowText));
}
