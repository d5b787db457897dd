/*
 * Describes every button look as a cell of a skin sheet and cuts the main window's pictures out of
 * those sheets. ButtonLookTable builds its list once, on first call, and CutMainWindowPictures
 * walks it, storing each cut under the button and state that its entry names. A sheet that fails
 * to load gives null images rather than an error.
 */
#include "mainwindow/ButtonPictures.h"

#include "skin/CPNGDialog.h"
#include "skin/DrawingPrimitives.h"

#include <map>

namespace mainwindow {

namespace {
constexpr QSize kCell{32, 32};
constexpr QSize kAboutCell{42, 36};
}  // namespace

const std::vector<LookCell>& ButtonLookTable()
{
    static const std::vector<LookCell> table = [] {
        std::vector<LookCell> t;
        const auto cells = [&](ButtonIndex button, std::initializer_list<QPoint> looks) {
            // A button's states are numbered in the order of its cells, so the sound button's
            // seven cells become states 0 to 6.
            int state = 0;
            for (const QPoint& cell : looks)
                t.push_back({button, state++, kButtonSheet, cell, kCell});
        };
        cells(closeButton, {{0, 0}, {0, 32}, {0, 64}});
        cells(settingsButton, {{32, 0}, {32, 32}, {32, 64}});
        cells(cameraButton, {{64, 0}, {64, 32}, {64, 64}});
        cells(soundButton, {{96, 0}, {96, 32}, {96, 64}, {160, 0}, {160, 32}, {160, 64}, {128, 0}});
        cells(resolutionButton, {{192, 0}, {192, 32}, {192, 64}});
        cells(photoButton, {{224, 0}, {224, 32}, {256, 32}});
        cells(recordButton, {{288, 0}, {288, 32}, {320, 0}, {352, 32}, {384, 32}});
        // The about button's three 42 by 36 looks lie one above another on their own sheet, at y =
        // 0, 36 and 72.
        for (int state = 0; state < 3; ++state)
            t.push_back({aboutButton, state, kAboutSheet, QPoint(0, 36 * state), kAboutCell});
        return t;
    }();
    return table;
}

void CutMainWindowPictures(SkinButtons& buttons, MainWindowPictures& pictures)
{
    pictures.shutterImage = LoadPngResource(kShutterPicture);

    std::map<int, std::unique_ptr<QImage>> sheets;
    for (int id : {kButtonSheet, kAboutSheet, kBadgeSheet})
        sheets[id] = LoadPngResource(id);
    const auto cut = [&](int sheet, QPoint cell, QSize size) -> std::unique_ptr<QImage> {
        const auto& image = sheets[sheet];
        return image ? CutBitmapArea(*image, cell.x(), cell.y(), size.width(), size.height()) : nullptr;
    };

    for (const LookCell& look : ButtonLookTable())
        buttons[look.button].stateImages[look.state] = cut(look.sheet, look.cell, look.size);
    // The two sound icons reuse the cells of the sound button's states 3 and 0.
    pictures.soundIcons[0] = cut(kButtonSheet, QPoint(160, 0), kCell);
    pictures.soundIcons[1] = cut(kButtonSheet, QPoint(96, 0), kCell);
    // Badge i is the i-th 32-pixel cell along the top row of the badge sheet, so the ten badges
    // start at x = 0, 32, up to 288.
    for (int i = 0; i < int(pictures.resolutionBadges.size()); ++i)
        pictures.resolutionBadges[i] = cut(kBadgeSheet, QPoint(32 * i, 0), kCell);
}

}  // namespace mainwindow
