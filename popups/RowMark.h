#pragma once
// The light rounded box under a selected or hovered row of a popup list.

#include <QRectF>

class QPainter;

void DrawRowMark(QPainter& g, const QRectF& box);
