/*
 * Implements the information window on top of CPNGDialog. Pointer moves track whether the pointer
 * is over the "Ok" area and repaint only the band under it when that changes. A press there closes
 * the window, and a press on the link calls openUrl with the home page. DrawContent records where
 * the link text landed in linkBox, so the link's hit test follows the last paint. panelShown is
 * set by showEvent and cleared by ClosePanel.
 */
#include "CAboutDlg.h"

#include "PopupText.h"
#include "popups/PopupsLog.h"
#include "skin/DrawingPrimitives.h"

#include <QDesktopServices>
#include <QLinearGradient>
#include <QPainter>

#ifndef VISTREL_HOMEPAGE
#error "VISTREL_HOMEPAGE must name the project's home page"
#endif

namespace {

constexpr QRgb kBlue = 0xFF3B83BD;
constexpr QRgb kGrey = 0xFF787878;
constexpr QRgb kBandTop = 0xF0FAFAFA;
constexpr QRgb kBandBottom = 0x00FFFFFF;

const QRectF kDescriptionBox(115, 80, 290, 20);
const QRectF kVersionBox(20, 110, 365, 20);
const QRectF kLinkBox(15, 220, 385, 20);
const QRectF kOkTextBox(7, 255, 400, 70);

}  // namespace

// The default opener hands the address to the system's browser and only logs a failure; the user
// sees nothing when no browser opens.
CAboutDlg::CAboutDlg()
    : openUrl([](const QUrl& url) {
          if (!QDesktopServices::openUrl(url))
              qCWarning(lcPopups) << "no browser opened" << url.toString();
      })
{
    SetHidesOnClose(true);
}

CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::HomePage() { return QStringLiteral(VISTREL_HOMEPAGE); }

void CAboutDlg::ClosePanel()
{
    // Unlike the menus, this window does not fade in again on later openings.
    HideWindow(/*fadeInAgain=*/false);
    // The main window is raised only while it is visible, so a hidden main window is not brought
    // back this way.
    if (QWidget* mainWindow = parentWidget()) {
        if (mainWindow->isVisible())
            mainWindow->raise();
    }
    panelShown = false;
}

void CAboutDlg::OpenCentredOn(const QRect& mainWindow)
{
    // For a main window at (100, 100) sized 800×600 this gives (100 + 400 − 210, 100 + 300 − 160)
    // = (290, 240).
    OpenAt(QRect(OpeningPosition(mainWindow), QSize(kWidth, kHeight)));
}

void CAboutDlg::showEvent(QShowEvent* event)
{
    panelShown = true;
    CPNGDialog::showEvent(event);
}

bool CAboutDlg::InOkArea(QPoint point)
{
    // The bounds are inclusive, unlike StrictlyInside: x from 9 to 407 and y from 246 to 304.
    return point.x() >= 9 && point.x() <= 407 && point.y() >= 246 && point.y() <= 304;
}

// Built from two inclusive corners, this is 400×38 pixels, the same area the hover band fills in
// DrawContent.
QRect CAboutDlg::OkBand() { return QRect(QPoint(7, 242), QPoint(406, 279)); }

bool CAboutDlg::StrictlyInside(const QRectF& box, QPoint point)
{
    return box.x() < point.x() && point.x() < box.x() + box.width() && box.y() < point.y() &&
           point.y() < box.y() + box.height();
}

QPoint CAboutDlg::OpeningPosition(const QRect& mainWindow)
{
    return QPoint(mainWindow.x() + mainWindow.width() / 2 - kWidth / 2,
                  mainWindow.y() + mainWindow.height() / 2 - kHeight / 2);
}

void CAboutDlg::OnMouseMove(Qt::MouseButtons buttons, QPoint point)
{
    // The band is repainted only when the hover state flips, not on every move inside the area.
    if (InOkArea(point)) {
        if (!okHover) {
            okHover = true;
            update(OkBand());
        }
        setCursor(m_hCursorMove);
    } else if (okHover) {
        okHover = false;
        update(OkBand());
    }
    // linkBox is empty before the first paint, so the link gets no hand cursor until it has been
    // drawn.
    if (StrictlyInside(linkBox, point))
        setCursor(m_hCursorMove);
    CPNGDialog::OnMouseMove(buttons, point);
}

void CAboutDlg::OnLButtonDown(QPoint point)
{
    if (InOkArea(point)) {
        ClosePanel();
        // The window is gone: a press on a hidden window has nothing left to drag.
        return;
    }
    // openUrl may be left empty, in which case a click on the link opens nothing.
    if (StrictlyInside(linkBox, point) && openUrl)
        openUrl(QUrl(HomePage()));
    // After a link click the press still reaches the base class.
    CPNGDialog::OnLButtonDown(point);
}

void CAboutDlg::DrawContent(QPainter& g)
{
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::TextAntialiasing, true);
    g.setRenderHint(QPainter::SmoothPixmapTransform, true);

    const QFont text = CreateSkinFont(QStringLiteral("Arial"), 12.0f, FontStyleRegular);
    const QFont link = CreateSkinFont(QStringLiteral("Arial"), 10.0f, FontStyleUnderline);
    const QFont big = CreateSkinFont(QStringLiteral("Arial"), 24.0f, FontStyleRegular);
    const QColor blue = QColor::fromRgba(kBlue);
    const QColor grey = QColor::fromRgba(kGrey);

    DrawTrimmedText(g, QStringLiteral("Запись видео и фото с веб-камеры"), kDescriptionBox, text,
                    grey);
    DrawTrimmedText(g, QStringLiteral("Версия 3.0.0"), kVersionBox, text, blue, Qt::AlignRight);
    // The link reacts exactly where its text was drawn this time.
    linkBox = DrawTrimmedText(g, HomePage(), kLinkBox, link, blue);

    if (okHover) {
        // A soft light band under the separator line, fading out downwards.
        QLinearGradient band(QPointF(7, 242), QPointF(7, 282));
        band.setColorAt(0, QColor::fromRgba(kBandTop));
        band.setColorAt(1, QColor::fromRgba(kBandBottom));
        g.fillRect(QRectF(7, 242, 400, 38), band);
    }
    DrawTrimmedText(g, QStringLiteral("Ok"), kOkTextBox, big, blue, Qt::AlignHCenter);
}
