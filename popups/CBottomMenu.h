#pragma once
// The small list popup that opens above one of the main window's bottom-row buttons (cameras,
// sound sources, resolutions). It shows texts with optional icons, marks the selected entry and,
// when the user clicks another entry, stores it in selectedItem and closes. The main window
// polls selectedItem; the menu never calls it.

#include "skin/CPNGDialog.h"

#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class CBottomMenu : public CPNGDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 132;
    static constexpr int kSkinId = 135;
    static constexpr int kWidth = 280;
    static constexpr int kRowHeight = 40;
    static constexpr int kIconSize = 32;
    // Size the main window gives the menu when it places it; the menu then sizes itself.
    static constexpr QSize kOpeningSize{250, 160};

    CBottomMenu();
    ~CBottomMenu() override;

    // Appends an entry; the menu keeps its own copy of the icon (none when icon is null).
    void AddItem(const QImage* icon, const QString& text);
    // Removes every entry and forgets the hovered and selected ones.
    void ClearItems();
    // Hides the menu so that its next opening fades in again; the selection is kept.
    void ClosePanel() override;
    // Places the menu above the button whose rectangle (in the main window's coordinates) has
    // this left and bottom edge, with the main window's top-left corner at mainTopLeft, and
    // shows it.
    void OpenAbove(QPoint mainTopLeft, int buttonLeft, int buttonBottom);

    void OnMouseMove(Qt::MouseButtons buttons, QPoint point) override;
    void OnLButtonDown(QPoint point) override;

    // Geometry, in the menu's own coordinates.
    static QSize PanelSize(int rowCount);
    // The entry under a point, −1 for none.
    static int RowAt(QPoint point, int rowCount);
    // The rounded box marking a selected or hovered entry.
    static QRectF RowBox(int row, int panelWidth = kWidth);
    // Layout box of an entry's text: emphasised entries (selected or hovered) have a slightly
    // narrower box than the others.
    static QRectF TextBox(int row, bool hasIcons, bool emphasised, int panelWidth = kWidth);
    static QPoint IconPosition(int row);
    // Where the main window puts the menu's top-left corner before the menu sizes itself; the
    // bottom edge then lies 24 pixels above the button's bottom edge.
    static QPoint OpeningPosition(QPoint mainTopLeft, int buttonLeft, int buttonBottom,
                                  int rowCount);

protected:
    void DrawContent(QPainter& g) override;
    void showEvent(QShowEvent* event) override;

public:
    std::vector<std::unique_ptr<QImage>> itemIcons;  // one per entry; null for none
    QStringList itemTexts;
    bool hasIcons = false;
    int32_t hoverRow = -1;
    int32_t selectedItem = -1;
    int32_t rowCount = 0;
    bool panelShown = false;

private:
    bool IsEntry(int row) const { return row >= 0 && row < int(itemTexts.size()); }
};
