// Every picture of the program, each drawn from scratch at its fixed size and layout.
#pragma once

#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace art {

QImage MainFrameSkin();       // 129: 800 x 600, 15-pixel frame, transparent centre
QImage ButtonSheet();         // 131: 416 x 96, 13 x 3 cells of 32 x 32
QImage SettingsPanelSkin();   // 133: 300 x 300, pointer at the top left
QImage BottomMenuSkin();      // 135: 300 x 300, notch at the bottom left
QImage ShutterAperture();     // 136: 1000 x 1000 iris
QImage ResolutionBadges();    // 138: 480 x 32, badges in cells 0..8
QImage AboutButtonSheet();    // 139: 42 x 108, three looks of 42 x 36
QImage AboutBackground();     // 140: 420 x 320
QImage SettingsIcons();       // 143: 224 x 64, plain and highlighted rows
QImage AppIcon(int size);     // 128: square application icon

// The sizes the desktop's icon theme gets the application icon in.
inline constexpr int kThemeIconSizes[] = {32, 48, 64, 128, 256};

// The product's mark (an iris in a rounded blue tile), shared by the icon and the About window.
void DrawLogoMark(QPainter& painter, const QRectF& tile);

// Draws an iris of `blades` blades into the circle `rim`, leaving an open polygon of
// `openRadius` in the middle; the colours go from `light` to `dark` across the blades.
void DrawIris(QPainter& painter, QPointF centre, qreal rimRadius, qreal openRadius, int blades,
              const QColor& light, const QColor& dark, const QColor& edge);

// Contact sheet and stretched composites, for looking at the artwork.
void WritePreviews(const QMap<QString, QImage>& images, const QString& directory);

}  // namespace art
