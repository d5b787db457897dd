#include "CVistrelDlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "capture/session/StillImage.h"

#include <cstdlib>

CVistrelDlg::CVistrelDlg()
    : CPNGDialog(kTemplateId, kSkinId, kSkinMargin, kSkinMargin, kSkinMargin, kSkinMargin, false)
{
    appIcon = QIcon(QStringLiteral(":/icon/128"));
    setWindowTitle(QStringLiteral("Vistrel"));
    setWindowIcon(appIcon);
    captureState = CaptureIdle;
    previewHostClass = QStringLiteral("ShowPreviewWnd") + QString::number(std::rand(), 16).toUpper();
}

CVistrelDlg::~CVistrelDlg()
{
    DestroyWindow();
}

QPoint CVistrelDlg::InitialPosition(int screenWidth, int screenHeight)
{
    // 30 pixels right of and below centre: the offsets are taken for the picture area alone.
    return QPoint((screenWidth - 610) / 2, (screenHeight - 450) / 2);
}

bool CVistrelDlg::OnInitDialog()
{
    CPNGDialog::OnInitDialog();

    snapshotInProgress = false;
    controlsHidden = false;
    idleTime = 0;
    lastCursorPos = QPoint(0, 0);
    FindJpegEncoder(jpegEncoderClsid);  // without one, photos fail when saved
    CreatePreviewHost(this, previewHost);
    previewHost->setObjectName(previewHostClass);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(kInitialWidth, kInitialHeight);
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    setGeometry(QRect(origin + InitialPosition(screenSize.width(), screenSize.height()),
                      QSize(kInitialWidth, kInitialHeight)));

    CreatePopups();

    currentCamera = -1;
    currentSound = -1;
    captureState = CaptureNoCamera;
    return true;
}

void CVistrelDlg::CreatePopups()
{
    aboutWindow.Create(CAboutDlg::kTemplateId, this);
    settingsPanel.Create(CMenuDlg::kTemplateId, this);
    for (CBottomMenu* menu : {&cameraMenu, &soundMenu, &resolutionMenu})
        menu->Create(CBottomMenu::kTemplateId, this);
    // The About window can still be dragged; the panel and the menus stay where they open.
    aboutWindow.m_bResizable = false;
    for (CPNGDialog* popup : std::initializer_list<CPNGDialog*>{&settingsPanel, &cameraMenu, &soundMenu, &resolutionMenu}) {
        popup->m_bMovable = false;
        popup->m_bResizable = false;
    }
}

bool CVistrelDlg::DestroyWindow()
{
    if (m_destroyed)
        return true;
    m_destroyed = true;
    shutterImage.reset();
    for (auto& badge : resolutionBadges)
        badge.reset();
    // The camera's threads deliver into the preview host: stop them (ending a recording
    // first) before the host goes.
    captureSession.ReleaseGraph();
    previewHost.reset();
    frozenFrame = QImage();
    cameras.clear();
    soundSources.clear();
    return true;
}

void CVistrelDlg::closeEvent(QCloseEvent* event)
{
    CPNGDialog::closeEvent(event);
}
