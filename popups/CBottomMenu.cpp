/*
 * Implements the list popup over CPNGDialog. AddItem and ClearItems keep itemIcons and itemTexts
 * in step, one slot each per entry, and keep rowCount equal to their length. showEvent recomputes
 * hasIcons and rowCount and resizes the panel to fit. Pointer moves map the point to hoverRow
 * through RowAt. A press on an entry other than the selected one stores it in selectedItem and
 * calls OnOK, and the main window reads selectedItem afterwards. The static helpers hold all the
 * geometry, so hit tests and painting share the same numbers.
 */
#include "CBottomMenu.h"

#include "PopupText.h"
#include "RowMark.h"
#include "skin/DrawingPrimitives.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr QRgb kTextBlue = 0xFF3B83BD;

// Pointer bounds of the entry area: left, right and top edges, and the space below the last
// entry that still counts as inside.
constexpr int kHitLeft = 10;
// The hit area is narrower than the 280-pixel panel: x from 10 to 265.
constexpr int kHitRight = 265;
constexpr int kHitTop = 6;
constexpr int kHitBottomMargin = 46;

}  // namespace

CBottomMenu::CBottomMenu() : CPNGDialog(kTemplateId, kSkinId, 50, 15, 15, 32, true)
{
    // A list menu is neither dragged nor resized.
    m_bMovable = false;
    m_bResizable = false;
    SetHidesOnClose(true);
}

CBottomMenu::~CBottomMenu() = default;

void CBottomMenu::AddItem(const QImage* icon, const QString& text)
{
    // The menu keeps a deep copy, so the caller may free its image. A null or empty icon still
    // takes a null slot, so icon and text indices stay aligned.
    if (icon && !icon->isNull())
        itemIcons.push_back(std::make_unique<QImage>(icon->copy()));
    else
        itemIcons.push_back(nullptr);
    itemTexts.append(text);
    // hasIcons only turns on here; ClearItems and showEvent are what turn it off.
    if (itemIcons.back())
        hasIcons = true;
    rowCount = int32_t(itemTexts.size());
}

void CBottomMenu::ClearItems()
{
    hasIcons = false;
    itemIcons.clear();
    itemTexts.clear();
    rowCount = 0;
    hoverRow = -1;
    selectedItem = -1;
    // A hidden menu is not repainted; showEvent lays it out again when it next opens.
    if (isVisible())
        update();
}

void CBottomMenu::ClosePanel()
{
    // The selection survives closing, so the next opening still marks the chosen entry.
    HideWindow(/*fadeInAgain=*/true);
    panelShown = false;
    hoverRow = -1;
}

void CBottomMenu::OpenAbove(QPoint mainTopLeft, int buttonLeft, int buttonBottom)
{
    // The menu opens at kOpeningSize; showEvent then resizes it to its rows.
    OpenAt(QRect(OpeningPosition(mainTopLeft, buttonLeft, buttonBottom, rowCount),
                 kOpeningSize));
}

QSize CBottomMenu::PanelSize(int rowCount)
{
    // An empty list and a single row both give 76 pixels; three rows give 40 × 3 + 36 = 156.
    if (rowCount <= 0)
        return QSize(kWidth, 76);
    return QSize(kWidth, kRowHeight * rowCount + 36);
}

int CBottomMenu::RowAt(QPoint point, int rowCount)
{
    const int x = point.x();
    const int y = point.y();
    // With 3 rows, y = 50 gives row (50 − 6) / 40 = 1. y = 130 passes the bound of 166 but gives
    // row 3, which is not below rowCount, so it is −1.
    if (y < kHitTop || y > kRowHeight * rowCount + kHitBottomMargin || x < kHitLeft ||
        x > kHitRight)
        return -1;
    const int row = (y - kHitTop) / kRowHeight;
    return row < rowCount ? row : -1;
}

QRectF CBottomMenu::RowBox(int row, int panelWidth)
{
    // For the 280-pixel panel the box is 256 wide, starting at x = 10.
    return QRectF(10, kRowHeight * row + 6, panelWidth - 24, kRowHeight);
}

QRectF CBottomMenu::TextBox(int row, bool hasIcons, bool emphasised, int panelWidth)
{
    // With icons, the text starts at 56, past the 32-pixel icon cell at x = 16; without icons it
    // starts at 16.
    const int left = hasIcons ? 56 : 16;
    int width;
    if (emphasised)
        width = hasIcons ? panelWidth - 70 : panelWidth - 35;
    else
        width = hasIcons ? panelWidth - 60 : panelWidth - 30;
    return QRectF(left, 16 + kRowHeight * row, width, 20);
}

// The icon's top sits 6 pixels above its text box, for example (16, 10) for row 0.
QPoint CBottomMenu::IconPosition(int row) { return QPoint(16, 16 + kRowHeight * row - 6); }

QPoint CBottomMenu::OpeningPosition(QPoint mainTopLeft, int buttonLeft, int buttonBottom,
                                    int rowCount)
{
    // For 3 rows and a button bottom at 500, the top lies at 500 − 120 − 60 = 320. With the
    // 156-pixel height, the bottom then ends at 476, 24 pixels above the button. A negative row
    // count counts as 0.
    return QPoint(mainTopLeft.x() + buttonLeft - 16,
                  mainTopLeft.y() + buttonBottom - kRowHeight * std::max(rowCount, 0) - 60);
}

void CBottomMenu::showEvent(QShowEvent* event)
{
    // Both values are recomputed from the lists themselves, whatever changed them since the last
    // opening.
    hasIcons = std::any_of(itemIcons.begin(), itemIcons.end(),
                           [](const std::unique_ptr<QImage>& icon) { return bool(icon); });
    rowCount = int32_t(itemTexts.size());
    // Grow or shrink downwards from the place the main window chose, keeping the top-left.
    resize(PanelSize(rowCount));
    panelShown = true;
    hoverRow = -1;
    CPNGDialog::showEvent(event);
}

void CBottomMenu::OnMouseMove(Qt::MouseButtons buttons, QPoint point)
{
    const int previous = hoverRow;
    // Moves within one row cause no repaint; only a change of row does.
    hoverRow = RowAt(point, rowCount);
    if (hoverRow != -1)
        setCursor(m_hCursorMove);
    if (hoverRow != previous)
        update();
    CPNGDialog::OnMouseMove(buttons, point);
}

void CBottomMenu::OnLButtonDown(QPoint point)
{
    // A press outside every entry, or on the already selected one, does not select; it goes on to
    // the base class.
    if (hoverRow >= 0 && hoverRow < rowCount && IsEntry(hoverRow) && hoverRow != selectedItem) {
        setCursor(m_hCursorMove);
        selectedItem = hoverRow;
        update();
        // OnOK closes the menu; the main window picks up selectedItem afterwards.
        OnOK();
        // The menu is gone: a press on a hidden window has nothing left to drag.
        return;
    }
    CPNGDialog::OnLButtonDown(point);
}

void CBottomMenu::DrawContent(QPainter& g)
{
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::TextAntialiasing, true);
    const int panelWidth = width();

    // A selection the list does not hold (set from outside) marks nothing.
    if (IsEntry(selectedItem))
        DrawRowMark(g, RowBox(selectedItem, panelWidth));
    // The hover mark is skipped on the selected row, which already carries one.
    if (hoverRow != -1 && hoverRow != selectedItem && IsEntry(hoverRow))
        DrawRowMark(g, RowBox(hoverRow, panelWidth));

    const QFont regular = CreateSkinFont(QStringLiteral("Arial"), 12.0f, FontStyleRegular);
    const QFont bold = CreateSkinFont(QStringLiteral("Arial"), 12.0f, FontStyleBold);
    const QColor blue = QColor::fromRgba(kTextBlue);

    const int entries = std::min<int>(rowCount, int(itemTexts.size()));
    for (int i = 0; i < entries; ++i) {
        if (i < int(itemIcons.size()) && itemIcons[i]) {
            const QImage& icon = *itemIcons[i];
            const QPoint at = IconPosition(i);
            // Icons up to 32×32 are drawn at their own size. A 64×48 icon is scaled to 32×24.
            if (icon.width() <= kIconSize && icon.height() <= kIconSize) {
                g.drawImage(at, icon);
            } else {
                // An oversized picture is fitted into the icon cell instead of covering the
                // neighbouring rows.
                const QSize fitted = icon.size().scaled(kIconSize, kIconSize, Qt::KeepAspectRatio);
                g.drawImage(QRect(at, fitted), icon);
            }
        }
        const QString& text = itemTexts[i];
        // The selected entry is bold blue and the hovered one regular blue, both in the narrower
        // box. The other entries get halo text in the wider box.
        if (i == selectedItem)
            DrawTrimmedText(g, text, TextBox(i, hasIcons, true, panelWidth), bold, blue);
        else if (i == hoverRow)
            DrawTrimmedText(g, text, TextBox(i, hasIcons, true, panelWidth), regular, blue);
        else
            DrawHaloText(g, text, TextBox(i, hasIcons, false, panelWidth), regular);
    }
}
