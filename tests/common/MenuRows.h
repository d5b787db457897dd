#pragma once
// Pointing at a row of an open list menu on the X server in DISPLAY, for the GUI tests that
// drive the real program with xdotool: a click picks the row once the menu shows its highlight
// there, which is read from the screen rather than hoped for after a pause.

#include "tests/common/PointerMoves.h"
#include "tests/common/WaitUntil.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>

#include <cstdlib>

namespace menurows {

// A list menu's rows are 40 pixels high below a 6-pixel edge; the highlight box of a row (and
// the mark of the selected one) is filled with this grey under the row's text.
inline constexpr QRgb kHighlight = 0xE9E9E9;

// The middle of row `row` of the menu whose top left is at `menu` on screen.
inline QPoint RowMiddle(QPoint menu, int row)
{
    return menu + QPoint(120, 6 + 40 * row + 20);
}

// The pixels of `area` of the screen; null when the screenshot tool failed.
inline QImage ScreenArea(const QRect& area)
{
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                  QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
                  QStringLiteral("png:-")});
    if (!import.waitForFinished(10000)) {
        import.kill();
        import.waitForFinished();
        return {};
    }
    return QImage::fromData(import.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

// Whether the screen shows the highlight box on row `row` of the menu at `menu`.
inline bool RowLit(QPoint menu, int row)
{
    const QRect strip(menu.x() + 20, menu.y() + 6 + 40 * row + 32, 220, 5);
    const QImage shot = ScreenArea(strip);
    if (shot.size() != strip.size())
        return false;
    int lit = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            lit += std::abs(qRed(c) - qRed(kHighlight)) <= 3 && std::abs(qGreen(c) - qGreen(kHighlight)) <= 3 &&
                   std::abs(qBlue(c) - qBlue(kHighlight)) <= 3;
        }
    }
    return lit > strip.width() * strip.height() * 9 / 10;
}

// Moves the pointer onto row `row` (not the selected one, whose mark looks the same) of the
// open menu at `menu` and waits until the menu highlights it; false, with a failure, when it
// did not.
inline bool PointAtRow(QPoint menu, int row)
{
    return pointer::MoveTo(RowMiddle(menu, row)) && WaitUntil([&] { return RowLit(menu, row); }, "the menu's highlight on the row under the pointer");
}

}  // namespace menurows
