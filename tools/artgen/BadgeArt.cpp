// Resolution badges: one small coloured tag per preset size, shown beside the menu rows.
#include "ArtKit.h"
#include "Artwork.h"

#include <QFontMetricsF>

namespace art {

QImage ResolutionBadges() {
    struct Badge {
        const char* text;
        QColor top, bottom;
    };
    // Smaller sizes in slate, medium in teal, high definition in blue.
    const QColor slateTop(132, 146, 166), slateBottom(96, 110, 130);
    const QColor tealTop(58, 178, 160), tealBottom(30, 136, 122);
    const QColor blueTop(74, 156, 232), blueBottom(34, 98, 180);
    const QColor deepTop(92, 110, 236), deepBottom(52, 60, 184);
    const Badge badges[9] = {
        {"4:3", slateTop, slateBottom}, {"SD", slateTop, slateBottom}, {"VGA", slateTop, slateBottom},
        {"4:3", tealTop, tealBottom},   {"480", tealTop, tealBottom},  {"XGA", tealTop, tealBottom},
        {"HD", blueTop, blueBottom},    {"960", blueTop, blueBottom},  {"FHD", deepTop, deepBottom},
    };
    QImage strip = Canvas(480, 32);
    QPainter stripPainter(&strip);
    for (int i = 0; i < 9; ++i) {
        // Each badge is drawn in its own cell so no shadow spills into a neighbour.
        QImage cell = Canvas(32, 32);
        const QRectF tag(1.5, 7, 29, 18);
        const QPainterPath shape = RoundRect(tag, 4);
        DrawShadow(cell, shape, QColor(0, 0, 0, 70), QPointF(0, 1), 2);
        QPainter p(&cell);
        Smooth(p);
        FillVertical(p, shape, tag, badges[i].top, badges[i].bottom);
        p.setPen(QPen(QColor(255, 255, 255, 70), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(RoundRect(tag.adjusted(0.5, 0.5, -0.5, -0.5), 3.5));
        // The largest bold size whose text fits the tag with a little air.
        const QString text = QString::fromLatin1(badges[i].text);
        qreal size = 12;
        QFont font = SansFont(size, QFont::Bold, true);
        while (size > 7 && QFontMetricsF(font).horizontalAdvance(text) > tag.width() - 5) {
            size -= 0.5;
            font = SansFont(size, QFont::Bold, true);
        }
        p.setFont(font);
        p.setPen(QColor(0, 0, 0, 60));
        p.drawText(tag.translated(0, 0.8), Qt::AlignCenter, text);
        p.setPen(Qt::white);
        p.drawText(tag, Qt::AlignCenter, text);
        p.end();
        stripPainter.drawImage(32 * i, 0, cell);
    }
    stripPainter.end();
    return strip;
}

}  // namespace art
