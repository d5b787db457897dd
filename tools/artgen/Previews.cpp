// Preview pictures for judging the artwork: a contact sheet and the skins stretched to the
// sizes the program shows them at, laid out the way the windows draw them.
#include "ArtKit.h"
#include "Artwork.h"

#include <QDir>

namespace art {

namespace {

// Nine-slice drawing with nearest-neighbour stretching, as the windows do it.
void DrawNineSlice(QPainter& p, const QImage& skin, const QRect& target, const QMargins& m,
                   bool centre) {
    // Corners are copied at their natural size. The top and bottom edges stretch only in width,
    // the side edges only in height, and the centre is drawn only when asked. Stretching a 300 x
    // 300 skin with margins (50, 15, 15, 32) to 280 x 156 maps the 235-pixel top edge onto 215
    // pixels. The target must be at least L + R wide and T + B tall.
    const int W = skin.width(), H = skin.height();
    const int w = target.width(), h = target.height();
    const int L = m.left(), T = m.top(), R = m.right(), B = m.bottom();
    struct Piece { QRect from, to; };
    const Piece pieces[] = {
        {{0, 0, L, T}, {0, 0, L, T}},
        {{W - R, 0, R, T}, {w - R, 0, R, T}},
        {{W - R, H - B, R, B}, {w - R, h - B, R, B}},
        {{0, H - B, L, B}, {0, h - B, L, B}},
        {{L, 0, W - L - R, T}, {L, 0, w - L - R, T}},
        {{W - R, T, R, H - T - B}, {w - R, T, R, h - T - B}},
        {{L, H - B, W - L - R, B}, {L, h - B, w - L - R, B}},
        {{0, T, L, H - T - B}, {0, T, L, h - T - B}},
    };
    p.save();
    // Turning off smooth pixmap transforms makes the stretched pieces nearest-neighbour scaled.
    // The translate lets every piece use target-local coordinates, and restore undoes both
    // changes.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.translate(target.topLeft());
    for (const Piece& piece : pieces)
        p.drawImage(piece.to, skin, piece.from);
    // When the centre is skipped, whatever was painted there earlier stays visible through the
    // frame.
    if (centre)
        p.drawImage(QRect(L, T, w - L - R, h - T - B), skin, QRect(L, T, W - L - R, H - T - B));
    p.restore();
}

QImage Checkerboard(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // Coordinates step by 8, so (x + y) / 8 equals column plus row, and its parity alternates the
    // two greys. Squares at the right or bottom edge are clipped when a size is not a multiple of
    // 8.
    for (int y = 0; y < height; y += 8)
        for (int x = 0; x < width; x += 8)
            p.fillRect(x, y, 8, 8, ((x + y) / 8) % 2 ? QColor(200, 200, 200) : QColor(236, 236, 236));
    return image;
}

// A stand-in for a camera picture: sky, a bright window and a dark corner.
void FakePicture(QPainter& p, const QRect& area) {
    QLinearGradient sky(area.topLeft(), area.bottomRight());
    sky.setColorAt(0, QColor(236, 226, 206));
    sky.setColorAt(0.5, QColor(126, 150, 170));
    sky.setColorAt(1, QColor(30, 34, 40));
    p.fillRect(area, sky);
    // For the main window's 640 x 480 area at (15, 15), the bright block starts at x = 15 + 426
    // and is 213 x 160.
    p.fillRect(QRect(area.left() + area.width() * 2 / 3, area.top(), area.width() / 3, area.height() / 3),
               QColor(250, 250, 246));
}

QImage Cell(const QImage& sheet, int x, int y, int w = 32, int h = 32) {
    return sheet.copy(x, y, w, h);
}

// The picture is inset by the 15-pixel frame band, and the frame is drawn over it without its
// centre. The control strip is 49 pixels tall from y = 446, with lines at 445 and 494. Hover
// switches the icon row to y = 32 on sheet "131" and y = 36 on sheet "139".
QImage MainWindowPreview(const QMap<QString, QImage>& im, bool hover) {
    const int W = 670, H = 510;
    QImage out = Checkerboard(W, H);
    QPainter p(&out);
    Smooth(p);
    FakePicture(p, QRect(15, 15, W - 30, H - 30));
    DrawNineSlice(p, im["129"], QRect(0, 0, W, H), QMargins(15, 15, 15, 15), false);
    p.fillRect(QRect(14, H - 64, W - 29, 49), QColor(255, 255, 255, 0x50));
    p.setPen(QPen(QColor(255, 255, 255, 0xB4), 1));
    p.drawLine(15, H - 65, W - 16, H - 65);
    p.drawLine(15, H - 16, W - 16, H - 16);
    const QRectF capsule(W - 160, H - 60, 120, 40);
    FillVertical(p, RoundRect(capsule, 10), capsule, QColor(200, 200, 200), Qt::white);
    const QImage& s = im["131"];
    const int row = hover ? 32 : 0;
    p.drawImage(W - 142, H - 56, Cell(s, 224, row));
    p.drawImage(W - 90, H - 56, Cell(s, 288, row));
    p.drawImage(22, H - 58, Cell(im["139"], 0, hover ? 36 : 0, 42, 36));
    p.drawImage(W - 53, 23, Cell(s, 0, row));
    p.drawImage(29, 23, Cell(s, 32, row));
    p.drawImage(W - 290, H - 54, Cell(s, 64, row));
    p.drawImage(W - 250, H - 54, Cell(s, 192, row));
    p.drawImage(W - 210, H - 54, Cell(s, 96, row));
    p.setPen(QColor(255, 255, 255, 0xC8));
    p.setFont(SansFont(18));
    p.drawText(QRectF(W - 280, H - 64, 100, 50), Qt::AlignVCenter, QStringLiteral("00:01:07"));
    return out;
}

QImage PopupsPreview(const QMap<QString, QImage>& im) {
    QImage out(640, 420, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    Smooth(p);
    FakePicture(p, out.rect());
    const QColor blue(0x3B, 0x83, 0xBD);
    // Bottom menu with three rows, the second selected.
    {
        const QRect menu(20, 20, 280, 156);
        // These margins are the same ones BottomMenuSkin passes to FlattenStretchBands, so the
        // unscaled corners match the skin's layout.
        DrawNineSlice(p, im["135"], menu, QMargins(50, 15, 15, 32), true);
        p.save();
        p.translate(menu.topLeft());
        p.setPen(QPen(QColor(0x8A, 0x91, 0xA3, 0xA0), 1));
        p.setBrush(QColor(0xE9, 0xE9, 0xE9));
        // The 40-pixel box from y = 46 sits behind the second row, whose text band is y = 56 to
        // 76.
        p.drawRoundedRect(QRectF(10, 46, 280 - 24, 40), 4, 4);
        const char* rows[3] = {"Без звука", "Встроенный микрофон", "USB-гарнитура"};
        for (int i = 0; i < 3; ++i) {
            const int y = 16 + 40 * i;
            // Each icon is drawn 6 pixels above its 20-pixel text band, so the 32-pixel icon's
            // centre at y + 10 lines up with the text centre. The first row uses column 5 of sheet
            // "131"; the others use column 3.
            p.drawImage(16, y - 6, Cell(im["131"], i == 0 ? 160 : 96, 0));
            p.setFont(SansFont(15, i == 1 ? QFont::Bold : QFont::Normal));
            p.setPen(i == 1 ? blue : QColor(40, 40, 40));
            p.drawText(QRectF(56, y, 210, 20), Qt::AlignVCenter, QString::fromUtf8(rows[i]));
        }
        p.restore();
    }
    // Resolution menu with badges.
    {
        const QRect menu(330, 20, 280, 396 - 40);
        // The skin is stretched to eight 40-pixel rows plus 36 pixels of margin, which is 356, the
        // same height as the menu rectangle.
        DrawNineSlice(p, im["135"], QRect(menu.topLeft(), QSize(280, 40 * 8 + 36)),
                      QMargins(50, 15, 15, 32), true);
        p.save();
        p.translate(menu.topLeft());
        for (int i = 0; i < 8; ++i) {
            const int y = 16 + 40 * i;
            // Badge columns run backwards: row 0 takes x = 256 (column 8) and row 7 takes x = 32
            // (column 1). Column 0 is never used.
            p.drawImage(16, y - 6, Cell(im["138"], 32 * (8 - i), 0));
            p.setFont(SansFont(15));
            p.setPen(QColor(40, 40, 40));
            p.drawText(QRectF(56, y, 210, 20), Qt::AlignVCenter, QStringLiteral("1280 x 720 (16:9)"));
        }
        p.restore();
    }
    // Settings panel with four rows, the second hovered.
    {
        // Four rows of 40 plus 74 pixels gives 234. The margins are the same ones
        // SettingsPanelSkin uses.
        const QRect panel(20, 200, 280, 40 * 4 + 74);
        DrawNineSlice(p, im["133"], panel, QMargins(50, 20, 15, 15), true);
        p.save();
        p.translate(panel.topLeft());
        p.setPen(QPen(QColor(0x8A, 0x91, 0xA3, 0xA0), 1));
        p.setBrush(QColor(0xE9, 0xE9, 0xE9));
        p.drawRoundedRect(QRectF(10, 59, 256, 40), 4, 4);
        const char* labels[4] = {"Яркость", "Контрастность", "Гамма", "Баланс белого"};
        // These are column indices into sheet "143". In SettingsIcons' order, columns 0, 1, 4 and
        // 5 are Brightness, Contrast, Gamma and WhiteBalance.
        const int kinds[4] = {0, 1, 4, 5};
        for (int i = 0; i < 4; ++i) {
            const int y = 23 + 40 * i;
            // The hovered row, i = 1, takes the bottom, highlighted row of the sheet at y = 32.
            // Its highlight box spans y = 59 to 99 around the row at y = 63.
            p.drawImage(16, y, Cell(im["143"], 32 * kinds[i], i == 1 ? 32 : 0));
            if (i != 1) {
                p.setFont(SansFont(15));
                p.setPen(QColor(40, 40, 40));
                p.drawText(QRectF(56, y + 6, 220, 20), Qt::AlignVCenter, QString::fromUtf8(labels[i]));
            } else {
                // In place of a label, the hovered row shows a slider. The track is 200 wide and
                // the blue fill 120 (60%). The 17-pixel knob is centred at (175.5, 78.5), which is
                // about where the fill ends and level with the track's middle.
                FillVertical(p, RoundRect(QRectF(56, 74, 200, 9), 3), QRectF(56, 74, 200, 9),
                             QColor(0xA0, 0xAB, 0xBF), QColor(0xCB, 0xCF, 0xDA));
                FillVertical(p, RoundRect(QRectF(56, 74, 120, 9), 3), QRectF(56, 74, 120, 9),
                             QColor(0x73, 0xA9, 0xD7), QColor(0x5E, 0x9D, 0xD7));
                p.setPen(QColor(100, 100, 100, 160));
                p.setBrush(QColor(240, 242, 246));
                p.drawEllipse(QRectF(167, 70, 17, 17));
            }
        }
        // Column 6 of sheet "143" goes in the bottom right corner at (232, 182). In SettingsIcons
        // that column is Reset.
        p.drawImage(280 - 48, 40 * 4 + 22, Cell(im["143"], 192, 0));
        p.restore();
    }
    return out;
}

QImage AboutPreview(const QMap<QString, QImage>& im) {
    QImage out = Checkerboard(460, 360);
    QPainter p(&out);
    Smooth(p);
    p.translate(20, 20);
    // The 420 x 320 background sits 20 pixels in on each side of the 460 x 360 checkerboard. The
    // text positions below are relative to it.
    p.drawImage(0, 0, im["140"]);
    p.setFont(SansFont(16));
    p.setPen(QColor(0x78, 0x78, 0x78));
    p.drawText(QRectF(115, 80, 290, 20), Qt::AlignLeft, QString::fromUtf8("Запись видео и фото с веб-камеры"));
    p.setPen(QColor(0x3B, 0x83, 0xBD));
    p.drawText(QRectF(20, 110, 365, 20), Qt::AlignRight, QString::fromUtf8("Версия 3.0.0"));
    QFont link = SansFont(13);
    link.setUnderline(true);
    p.setFont(link);
    p.drawText(QRectF(15, 220, 385, 20), Qt::AlignLeft, QStringLiteral("https://vistrel.org/"));
    // The band starts at y = 242, matching the separator AboutBackground draws at 242.5, and fades
    // out over 40 pixels.
    QLinearGradient band(QPointF(7, 242), QPointF(7, 282));
    band.setColorAt(0, QColor(250, 250, 250, 240));
    band.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(7, 242, 400, 38), band);
    p.setFont(SansFont(32));
    p.drawText(QRectF(7, 255, 400, 70), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Ok"));
    return out;
}

QImage ShutterPreview(const QMap<QString, QImage>& im) {
    const int W = 670, H = 510;
    QImage out(W, H, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    Smooth(p);
    FakePicture(p, QRect(15, 15, W - 30, H - 30));
    p.fillRect(QRect(15, 15, W - 30, H - 30), QColor(0, 0, 0, 0x50));
    DrawNineSlice(p, im["129"], QRect(0, 0, W, H), QMargins(15, 15, 15, 15), false);
    // s = min(610, 450) = 450, so the image is scaled to a 450-pixel square at (110, 30).
    const int s = std::min(W - 60, H - 60);
    p.drawImage(QRect((W - s) / 2, (H - s) / 2, s, s), im["136"]);
    return out;
}

QImage ContactSheet(const QMap<QString, QImage>& im) {
    QImage out(1400, 1000, QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(70, 74, 80));
    QPainter p(&out);
    Smooth(p);
    int x = 10, y = 10, rowHeight = 0;
    p.setFont(SansFont(14, QFont::Bold));
    // QMap iterates in key order. Images wider than 420 are halved smoothly, and the four icon
    // sheets are doubled nearest-neighbour so their pixels stay crisp.
    for (auto it = im.begin(); it != im.end(); ++it) {
        QImage image = it.value();
        if (image.width() > 420)
            image = image.scaled(image.width() / 2, image.height() / 2, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
        if (it.key() == "131" || it.key() == "138" || it.key() == "139" || it.key() == "143")
            image = image.scaled(image.size() * 2, Qt::KeepAspectRatio, Qt::FastTransformation);
        // When an image would cross the 10-pixel right margin, layout moves to a new row. A row
        // advances by its tallest image plus 20 for the label and 30 of spacing.
        if (x + image.width() > out.width() - 10) {
            x = 10;
            y += rowHeight + 30;
            rowHeight = 0;
        }
        const QImage back = Checkerboard(image.width(), image.height());
        p.drawImage(x, y + 20, back);
        p.drawImage(x, y + 20, image);
        p.setPen(Qt::white);
        // The label's baseline at y + 14 sits above the image, which starts at y + 20.
        p.drawText(x, y + 14, it.key());
        x += image.width() + 20;
        rowHeight = std::max(rowHeight, image.height() + 20);
    }
    return out;
}

// The small sheets enlarged three times, over a light and a dark ground, to judge the pixels.
QImage SheetsZoom(const QMap<QString, QImage>& im) {
    QMap<QString, QImage> sheets;
    sheets[QStringLiteral("131")] = im[QStringLiteral("131")];
    sheets[QStringLiteral("138")] = im[QStringLiteral("138")];
    sheets[QStringLiteral("143")] = im[QStringLiteral("143")];
    // The skins' corner pieces side by side with a bit of their stretched neighbours.
    QImage corners = Canvas(260, 48);
    {
        QPainter c(&corners);
        // These crops use the 800 x 600 size MainFrameSkin builds, taking its top-left and
        // bottom-right 48-pixel corners. Skin "135" is cropped from its last 48 rows as a 300-tall
        // image.
        c.drawImage(0, 0, im[QStringLiteral("129")].copy(0, 0, 48, 48));
        c.drawImage(52, 0, im[QStringLiteral("129")].copy(800 - 48, 600 - 48, 48, 48));
        c.drawImage(104, 0, im[QStringLiteral("133")].copy(0, 0, 72, 48));
        c.drawImage(180, 0, im[QStringLiteral("135")].copy(0, 300 - 48, 72, 48));
    }
    sheets[QStringLiteral("corners")] = corners;
    sheets[QStringLiteral("139")] = im[QStringLiteral("139")];
    // The keys come out sorted, so the digit keys come first and "corners" comes last.
    const QList<QString> ids = sheets.keys();
    const int scale = 3;
    int height = 0, width = 0;
    for (const QString& id : ids) {
        // Each sheet takes two scaled copies, one on a light ground and one on a dark one, plus a
        // 20-pixel gap. The 260 x 48 corners strip, for example, adds 2 × 144 + 20 = 308 of height
        // and needs 780 of width.
        height += (sheets[id].height() * scale) * 2 + 20;
        width = std::max(width, sheets[id].width() * scale);
    }
    QImage out(width + 20, height + 10, QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(128, 128, 128));
    QPainter p(&out);
    int y = 10;
    for (const QString& id : ids) {
        const QImage& sheet = sheets[id];
        const QSize big = sheet.size() * scale;
        for (const QColor& ground : {QColor(246, 246, 246), QColor(28, 30, 34)}) {
            p.fillRect(QRect(QPoint(10, y), big), ground);
            // This painter never calls Smooth, so QPainter's default scaling keeps the tripled
            // pixels hard-edged.
            p.drawImage(QRect(QPoint(10, y), big), sheet);
            y += big.height();
        }
        y += 20;
    }
    return out;
}

}  // namespace

void WritePreviews(const QMap<QString, QImage>& images, const QString& directory) {
    // mkpath creates any missing parent directories. Each preview is then saved as PNG, the format
    // chosen from the ".png" file suffix.
    QDir().mkpath(directory);
    ContactSheet(images).save(directory + QStringLiteral("/contact-sheet.png"));
    MainWindowPreview(images, false).save(directory + QStringLiteral("/main-window.png"));
    MainWindowPreview(images, true).save(directory + QStringLiteral("/main-window-hover.png"));
    PopupsPreview(images).save(directory + QStringLiteral("/popups.png"));
    AboutPreview(images).save(directory + QStringLiteral("/about.png"));
    ShutterPreview(images).save(directory + QStringLiteral("/shutter.png"));
    SheetsZoom(images).save(directory + QStringLiteral("/sheets-zoom.png"));
}

}  // namespace art
