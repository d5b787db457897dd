// The main window's button sheet and the About button's three looks.
#include "ArtKit.h"
#include "Artwork.h"

#include <functional>

namespace art {

namespace {

// Side of one square cell of the button sheet; kMiddle is its centre.
constexpr int kCell = 32;
const QPointF kMiddle(16, 16);

// The sheet's first two rows. ButtonSheet builds the third row by fading the normal look.
enum class Look { Normal, Highlighted };

// Round glass buttons that read over any picture: a dark translucent disc with a white
// glyph, turning blue under the pointer.
enum class Disc { Dark, Blue, Grey };

// Paints the shadow first and then the disc over it, because DrawShadow composites on top. The
// disc has radius 13 and is centred in the cell; its gradient spans its bounds from y 3 to 29. The
// highlighted blue disc gets a brighter rim line than the dark and grey ones.
void PaintDisc(QImage& cell, Disc disc) {
    QPainterPath circle;
    circle.addEllipse(kMiddle, 13, 13);
    DrawShadow(cell, circle, QColor(0, 0, 0, 100), QPointF(0, 1), 2);
    QPainter painter(&cell);
    Smooth(painter);
    const QRectF bounds(3, 3, 26, 26);
    switch (disc) {
    case Disc::Dark:
        FillVertical(painter, circle, bounds, QColor(58, 67, 81, 225), QColor(20, 24, 30, 225));
        break;
    case Disc::Blue:
        FillVertical(painter, circle, bounds, QColor(88, 170, 240, 245), QColor(36, 104, 178, 245));
        break;
    case Disc::Grey:
        FillVertical(painter, circle, bounds, QColor(138, 144, 152, 190), QColor(104, 110, 118, 190));
        break;
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, disc == Disc::Blue ? 120 : 64), 1.0));
    painter.drawEllipse(kMiddle, 12.5, 12.5);
}

// Round caps and joins keep short glyph strokes from looking clipped at 32 pixels.
QPen GlyphPen(const QColor& color, qreal width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void DrawCross(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c, 2.4));
    p.drawLine(QPointF(11.5, 11.5), QPointF(20.5, 20.5));
    p.drawLine(QPointF(20.5, 11.5), QPointF(11.5, 20.5));
}

// Three slider lines with their knobs: the picture settings.
void DrawSliders(QPainter& p, const QColor& c) {
    // The rows' y positions, and the x position of each row's knob.
    const qreal rows[3] = {11, 16, 21};
    const qreal knobs[3] = {19, 12.5, 16.5};
    for (int i = 0; i < 3; ++i) {
        QColor line = c;
        line.setAlphaF(0.75);
        p.setPen(GlyphPen(line, 1.6));
        p.drawLine(QPointF(9, rows[i]), QPointF(23, rows[i]));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(knobs[i], rows[i]), 2.5, 2.5);
    }
}

// The head is centred at (16,14), above the middle, to leave room for the stand below it.
void DrawWebcam(QPainter& p, const QColor& c, const QColor& lens) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(16, 14), 6.8, 6.8);
    p.setBrush(lens);
    p.drawEllipse(QPointF(16, 14), 3.3, 3.3);
    p.setBrush(QColor(255, 255, 255, 210));
    p.drawEllipse(QPointF(14.9, 12.9), 1.0, 1.0);
    p.setPen(GlyphPen(c, 1.8));
    p.drawLine(QPointF(16, 21), QPointF(16, 22.5));
    p.drawLine(QPointF(11.5, 23.5), QPointF(20.5, 23.5));
}

void DrawMicrophone(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(13, 7, 6, 11.5), 3, 3);
    p.setBrush(Qt::NoBrush);
    p.setPen(GlyphPen(c, 1.7));
    QPainterPath cradle;
    cradle.moveTo(10.2, 14);
    cradle.cubicTo(10.2, 22.2, 21.8, 22.2, 21.8, 14);
    p.drawPath(cradle);
    p.drawLine(QPointF(16, 20.3), QPointF(16, 23.5));
    p.drawLine(QPointF(12.8, 23.8), QPointF(19.2, 23.8));
}

void DrawMutedMicrophone(QPainter& p, const QColor& c, const QColor& cut) {
    DrawMicrophone(p, c);
    // The slash is cut into the glyph with the disc's colour, then drawn in red.
    p.setPen(GlyphPen(cut, 4.6));
    p.drawLine(QPointF(9.5, 9.5), QPointF(22.5, 22.5));
    p.setPen(GlyphPen(QColor(255, 72, 82), 2.4));
    p.drawLine(QPointF(9.5, 9.5), QPointF(22.5, 22.5));
}

void DrawHdTag(QPainter& p, const QColor& c, const QColor& text) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(6.5, 10, 19, 12), 2.8, 2.8);
    p.setPen(text);
    p.setFont(SansFont(9.5, QFont::Black));
    // The letters are drawn in the disc colour, so they look cut out of the white tag. The text
    // box is 0.4 px taller than the tag, which shifts the centred text down slightly.
    p.drawText(QRectF(6.5, 10, 19, 12.4), Qt::AlignCenter, QStringLiteral("HD"));
}

// The photo button lies on the light capsule: a graphite camera with a blue lens.
struct CameraColours {
    // A glow with zero alpha means no glow is painted.
    QColor bodyTop, bodyBottom, ring, lensCentre, lensEdge, glow;
};

void PaintPhotoCamera(QImage& cell, const CameraColours& colours) {
    QPainterPath body = RoundRect(QRectF(4, 10, 24, 16), 3.5);
    // The body is a rounded box joined with a smaller viewfinder bump on top. Both are one path,
    // so shadow and fill treat them as one shape.
    body = body.united(RoundRect(QRectF(11, 7, 10, 5), 1.6));
    // The glow is painted first, in its own painter, so the shadow and the body land on top of it.
    if (colours.glow.alpha() > 0) {
        QPainter painter(&cell);
        Smooth(painter);
        QRadialGradient glow(QPointF(16, 17.5), 15);
        glow.setColorAt(0, colours.glow);
        glow.setColorAt(1, QColor(colours.glow.red(), colours.glow.green(), colours.glow.blue(), 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(16, 17.5), 15.5, 15.5);
    }
    DrawShadow(cell, body, QColor(0, 0, 0, 90), QPointF(0, 1), 2);
    QPainter p(&cell);
    Smooth(p);
    // The gradient spans y 7 to 26, so it covers the bump as well as the box.
    FillVertical(p, body, QRectF(4, 7, 24, 19), colours.bodyTop, colours.bodyBottom);
    p.setPen(QPen(QColor(255, 255, 255, 50), 1.0));
    p.drawLine(QPointF(6.5, 11.5), QPointF(25.5, 11.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 120));
    p.drawRoundedRect(QRectF(6, 8.2, 3.6, 2), 0.8, 0.8);
    p.setBrush(colours.ring);
    p.drawEllipse(QPointF(16, 18), 6.6, 6.6);
    QRadialGradient lens(QPointF(14.8, 16.6), 5.4);
    lens.setColorAt(0, colours.lensCentre);
    lens.setColorAt(1, colours.lensEdge);
    p.setBrush(lens);
    p.drawEllipse(QPointF(16, 18), 4.9, 4.9);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(14.4, 16.4), 1.3, 1.3);
}

// The record button: a red light set in a white rim, also drawn on the capsule.
void PaintRecordDisc(QImage& cell, const QColor& centre, const QColor& edge, qreal lightRadius,
                     const QColor& halo, bool highlighted = false) {
    QPainterPath rim;
    rim.addEllipse(kMiddle, 13, 13);
    DrawShadow(cell, rim, QColor(0, 0, 0, 90), QPointF(0, 1), 2);
    QPainter p(&cell);
    Smooth(p);
    FillVertical(p, rim, QRectF(3, 3, 26, 26), QColor(255, 255, 255), QColor(222, 226, 232));
    p.setBrush(Qt::NoBrush);
    // Highlighted, the rim line is thicker, in the same blue as the lit round buttons, and sits
    // slightly further in.
    if (highlighted) {
        // The same blue as every other button under the pointer.
        p.setPen(QPen(QColor(52, 128, 204), 1.8));
        p.drawEllipse(kMiddle, 12.1, 12.1);
    } else {
        p.setPen(QPen(QColor(90, 100, 115, 110), 1.0));
        p.drawEllipse(kMiddle, 12.5, 12.5);
    }
    if (halo.alpha() > 0) {
        // The halo's colour starts at the light's own edge and fades to nothing 3.5 px further
        // out. For example, lightRadius 9 puts the first stop at 9/12.5 = 0.72. Inside that stop
        // the light itself covers the halo.
        QRadialGradient glow(kMiddle, lightRadius + 3.5);
        glow.setColorAt(lightRadius / (lightRadius + 3.5), halo);
        glow.setColorAt(1, QColor(halo.red(), halo.green(), halo.blue(), 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(kMiddle, lightRadius + 3.5, lightRadius + 3.5);
    }
    // The light's gradient is centred up and to the left of the disc's centre and reaches 1.3× its
    // radius, so the lit side is off centre.
    QRadialGradient light(QPointF(14.5, 13.5), lightRadius * 1.3);
    light.setColorAt(0, centre);
    light.setColorAt(1, edge);
    p.setPen(QPen(QColor(0, 0, 0, 60), 0.8));
    p.setBrush(light);
    p.drawEllipse(kMiddle, lightRadius, lightRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    // A small flattened white oval gives the light a specular spot.
    p.drawEllipse(QPointF(13.6, 12.6), lightRadius * 0.32, lightRadius * 0.22);
}

using CellPainter = std::function<void(QImage&, Look)>;

// Wraps a glyph painter into a cell painter. The disc comes first, chosen by look unless `grey`
// forces the grey disc in every row, and the glyph is then drawn with a painter of its own.
CellPainter DiscGlyph(std::function<void(QPainter&, Look)> glyph, bool grey = false) {
    return [glyph, grey](QImage& cell, Look look) {
        PaintDisc(cell, grey ? Disc::Grey : (look == Look::Highlighted ? Disc::Blue : Disc::Dark));
        QPainter p(&cell);
        Smooth(p);
        glyph(p, look);
    };
}

const QColor kWhite(255, 255, 255);
const QColor kDarkDisc(34, 40, 49);
const QColor kBlueDisc(52, 128, 204);

QColor CutColour(Look look) { return look == Look::Highlighted ? kBlueDisc : kDarkDisc; }

// Columns of the sheet, left to right.
std::vector<CellPainter> Columns() {
    // Unlit cameras use a glow with zero alpha, which turns the glow off.
    const CameraColours blueCamera{QColor(72, 80, 94), QColor(34, 38, 46), QColor(214, 219, 226),
                                   QColor(140, 206, 255), QColor(28, 96, 178), QColor(0, 0, 0, 0)};
    // Under the pointer the camera turns blue, like the round buttons do.
    const CameraColours blueCameraLit{QColor(88, 170, 240), QColor(36, 104, 178), QColor(246, 249, 252),
                                      QColor(150, 214, 255), QColor(18, 70, 140),
                                      QColor(59, 131, 189, 70)};
    const CameraColours greyCamera{QColor(176, 181, 188), QColor(142, 148, 156),
                                   QColor(226, 229, 233), QColor(214, 218, 223),
                                   QColor(162, 168, 176), QColor(0, 0, 0, 0)};
    // The order of this list is the sheet's column order, left to right; moving an entry changes
    // which cell every button reads. The 13 columns make the sheet 416 px wide. Entries that
    // ignore the look draw the same picture in both rows.
    return {
        DiscGlyph([](QPainter& p, Look) { DrawCross(p, kWhite); }),
        DiscGlyph([](QPainter& p, Look) { DrawSliders(p, kWhite); }),
        DiscGlyph([](QPainter& p, Look look) {
            DrawWebcam(p, kWhite, look == Look::Highlighted ? QColor(22, 62, 112) : QColor(59, 131, 189));
        }),
        DiscGlyph([](QPainter& p, Look look) {
            DrawMicrophone(p, look == Look::Highlighted ? kWhite : QColor(120, 194, 255));
        }),
        DiscGlyph([](QPainter& p, Look) { DrawMicrophone(p, QColor(226, 229, 233)); }, true),
        DiscGlyph([](QPainter& p, Look look) { DrawMutedMicrophone(p, kWhite, CutColour(look)); }),
        DiscGlyph([](QPainter& p, Look look) { DrawHdTag(p, kWhite, CutColour(look)); }),
        [=](QImage& cell, Look look) {
            PaintPhotoCamera(cell, look == Look::Highlighted ? blueCameraLit : blueCamera);
        },
        [=](QImage& cell, Look) { PaintPhotoCamera(cell, greyCamera); },
        [](QImage& cell, Look look) {
            // Under the pointer the record light grows from 8.5 to 9 px and gets a red halo.
            if (look == Look::Highlighted)
                PaintRecordDisc(cell, QColor(255, 128, 128), QColor(230, 36, 48), 9,
                                QColor(255, 70, 70, 90), true);
            else
                PaintRecordDisc(cell, QColor(255, 104, 104), QColor(208, 28, 40), 8.5,
                                QColor(0, 0, 0, 0));
        },
        [](QImage& cell, Look) {
            PaintRecordDisc(cell, QColor(206, 210, 216), QColor(146, 152, 160), 8.5, QColor(0, 0, 0, 0));
        },
        [](QImage& cell, Look) {
            PaintRecordDisc(cell, QColor(176, 40, 48), QColor(104, 12, 20), 8.5, QColor(0, 0, 0, 0));
        },
        [](QImage& cell, Look) {
            PaintRecordDisc(cell, QColor(255, 140, 140), QColor(244, 30, 44), 9.5,
                            QColor(255, 50, 60, 150));
        },
    };
}

}  // namespace

QImage ButtonSheet() {
    const auto columns = Columns();
    // Three rows of kCell: normal, highlighted, and the normal cell faded to 45%.
    QImage sheet = Canvas(kCell * int(columns.size()), kCell * 3);
    QPainter painter(&sheet);
    for (int column = 0; column < int(columns.size()); ++column) {
        // Each cell is painted on its own canvas and then copied in, so its shadow cannot spill
        // into the cell beside it.
        QImage normal = Canvas(kCell, kCell);
        columns[column](normal, Look::Normal);
        QImage highlighted = Canvas(kCell, kCell);
        columns[column](highlighted, Look::Highlighted);
        const int x = column * kCell;
        painter.drawImage(x, 0, normal);
        painter.drawImage(x, kCell, highlighted);
        // The third row is made from the normal cell rather than drawn separately.
        painter.drawImage(x, 2 * kCell, Faded(normal, 0.45));
    }
    painter.end();
    return sheet;
}

QImage AboutButtonSheet() {
    struct Tone { QColor top, bottom; };
    const Tone tones[3] = {
        {QColor(150, 157, 167), QColor(108, 116, 127)},   // normal: grey
        {QColor(88, 170, 240), QColor(36, 104, 178)},     // under the pointer: blue
        {QColor(160, 210, 248), QColor(96, 170, 230)},    // pressed: light blue
    };
    // The three looks are stacked vertically in cells of 42×36: normal, under the pointer, and
    // pressed.
    QImage sheet = Canvas(42, 108);
    QPainter sheetPainter(&sheet);
    for (int i = 0; i < 3; ++i) {
        QImage cell = Canvas(42, 36);
        // The circle's centre sits half a pixel above the cell's middle, leaving room for the
        // shadow, which is moved 1 px down.
        const QPointF centre(21, 17.5);
        QPainterPath circle;
        circle.addEllipse(centre, 14, 14);
        DrawShadow(cell, circle, QColor(0, 0, 0, 100), QPointF(0, 1), 2);
        QPainter p(&cell);
        Smooth(p);
        FillVertical(p, circle, QRectF(7, 3.5, 28, 28), tones[i].top, tones[i].bottom);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 110), 1.0));
        p.drawEllipse(centre, 13.5, 13.5);
        // The letter i, built from a dot and a stem.
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        // The dot of the letter i; the rounded bar below it is the stem.
        p.drawEllipse(QPointF(21, 10.8), 2.3, 2.3);
        p.drawRoundedRect(QRectF(19.1, 15, 3.8, 11), 1.6, 1.6);
        p.end();
        sheetPainter.drawImage(0, 36 * i, cell);
    }
    sheetPainter.end();
    return sheet;
}

}  // namespace art
