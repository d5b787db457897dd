#pragma once
// The program's information window: logo picture, description, version, a link to the home
// page and a large "Ok" area that closes it. It can be dragged but not resized; closing it
// brings the main window back to the front.

#include "skin/CPNGDialog.h"

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <functional>

class CAboutDlg : public CPNGDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 130;
    static constexpr int kSkinId = 140;
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 320;

    CAboutDlg();
    ~CAboutDlg() override;

    // The address shown as the link and opened by it.
    static QString HomePage();

    // Hides the window and raises the main window. Later openings show it at full opacity
    // at once; only the first one fades in.
    void ClosePanel() override;
    // Places the window centred on the main window's rectangle (screen coordinates) and shows it.
    void OpenCentredOn(const QRect& mainWindow);

    void OnMouseMove(Qt::MouseButtons buttons, QPoint point) override;
    void OnLButtonDown(QPoint point) override;

    // Geometry, in the window's own coordinates.
    static bool InOkArea(QPoint point);
    // The band under the separator that lights up while the pointer is over "Ok".
    static QRect OkBand();
    // Strictly inside the box: a point on its edge is outside.
    static bool StrictlyInside(const QRectF& box, QPoint point);
    static QPoint OpeningPosition(const QRect& mainWindow);

protected:
    void DrawContent(QPainter& g) override;
    void showEvent(QShowEvent* event) override;

public:
    bool okHover = false;
    bool panelShown = false;
    QRectF linkBox;  // where the link text was drawn by the last paint; empty before it
    // Opens the home page; replaceable so that a test can watch the link without a browser.
    std::function<void(const QUrl&)> openUrl;
};
