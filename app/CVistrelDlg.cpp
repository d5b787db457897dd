#include "CVistrelDlg.h"

#include "mainwindow/ButtonPictures.h"
#include "mainwindow/ControlBandLayout.h"
#include "mainwindow/MainWindowLog.h"
#include "mainwindow/MainWindowPainter.h"
#include "mainwindow/OutputFolders.h"
#include "mainwindow/UserNotices.h"

#include "capture/core/DeviceEnumeration.h"
#include "capture/session/StillImage.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cstdlib>

CVistrelDlg::CVistrelDlg()
    : CPNGDialog(kTemplateId, kSkinId, kSkinMargin, kSkinMargin, kSkinMargin, kSkinMargin, false),
      selection(*this, *this),
      menuPolling(*this, selection),
      workflow(*this, selection, *this),
      input(*this, *this, menuPolling, workflow)
{
    input.endWindow = [this] { OnCancel(); };
    connect(&workflow, &mainwindow::RecordingWorkflow::changed, this, qOverload<>(&QWidget::update));
    connect(&interruptedRecordings, &InterruptedRecordings::recovered, this,
            [this](const QString& path, qint64 durationMs) { ShowRecordingRecovered(this, path, durationMs); });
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

bool CVistrelDlg::OnInitDialog()
{
    CPNGDialog::OnInitDialog();
    snapshotInProgress = false;
    controlsHidden = false;
    FindJpegEncoder(jpegEncoderClsid);  // without one, photos fail when saved
    mainwindow::CutMainWindowPictures(*this);

    idleTime = 0;
    lastCursorPos = QPoint(0, 0);
    SetTimer(kUiTimerId, kUiTimerMs);
    uiTimerId = kUiTimerId;

    CreatePreviewHost(this, previewHost);
    previewHost->setObjectName(previewHostClass);
    connect(previewHost.get(), &PreviewHost::frameReady, this, &CVistrelDlg::OnFrameReady);

    const QRect screen = selection.screenGeometry();
    setGeometry(mainwindow::InitialWindowRect(screen.size()).translated(screen.topLeft()));
    CreatePopups();

    EnumerateVideoDevices(cameras);
    EnumerateAudioDevices(soundSources);
    currentCamera = -1;
    currentSound = -1;
    captureState = CaptureNoCamera;
    FillDeviceMenus();

    const mainwindow::OutputFolders folders = mainwindow::FindOutputFolders();
    videoFolder = folders.video;
    photoFolder = folders.photo;
    // Recordings an earlier run could not finish are repaired in the background.
    interruptedRecordings.Start();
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

void CVistrelDlg::FillDeviceMenus()
{
    soundMenu.AddItem(soundIcons[0].get(), QStringLiteral("Без звука"));
    for (const DeviceInfo& source : soundSources)
        soundMenu.AddItem(soundIcons[1].get(), source.friendlyName);
    if (!soundSources.empty()) {
        if (soundMenu.rowCount > 1)
            soundMenu.selectedItem = 1;
        currentSound = 0;
        buttons[soundButton].state = 0;
    } else {
        buttons[soundButton].state = 6;
        currentSound = -1;
    }
    if (!cameras.empty()) {
        StartCamera(0);
        for (const CaptureDevice& camera : cameras)
            cameraMenu.AddItem(nullptr, camera.friendlyName);
        if (cameraMenu.rowCount >= 1)
            cameraMenu.selectedItem = 0;
    }
    buttons[cameraButton].state = cameras.size() >= 2 ? 0 : -1;
}

bool CVistrelDlg::DestroyWindow()
{
    if (m_destroyed)
        return true;
    m_destroyed = true;
    KillTimer(kUiTimerId);
    qCInfo(lcMainWindow) << "frames painted" << framesPainted << "of" << captureSession.FramesCaptured()
                         << "captured";
    shutterImage.reset();
    for (auto& badge : resolutionBadges)
        badge.reset();
    // The camera's threads deliver into the preview host: stop them (ending a recording
    // first) before the host goes.
    captureSession.ReleaseGraph();
    m_presenter.Release();
    previewHost.reset();
    frozenFrame = QImage();
    heldPicture = QImage();
    settingsPanel.pictureDevice = nullptr;
    cameras.clear();
    soundSources.clear();
    return true;
}

void CVistrelDlg::OnFrameReady()
{
    // The picture stays frozen under the shutter while a photo is shown: no frame may reach
    // the screen, by a paint or directly.
    if (snapshotInProgress)
        return;
    FrameMemory memory;
    const QImage frame = previewHost ? previewHost->latestFrame(&memory) : QImage();
    if (!frame.isNull() && !heldPicture.isNull()) {
        heldPicture = QImage();  // the new camera's first frame takes over
        update();
        return;
    }
    // Several signals fold into one. A frame changes only the picture: the skin around it
    // stays as the last paint left them.
    const QRect picture = mainwindow::OpaquePictureArea(*this, size(), frame);
    if (picture.isEmpty()) {
        update();
        return;
    }
    // The frame goes to the screen directly where nothing is drawn over it; only the band,
    // buttons and clock are painted over it the usual way.
    if (!frame.isNull() && frame.size() == picture.size() && PaintsStraightIntoWindow() &&
        m_presenter.Present(frame, memory, picture.topLeft(), QRegion(picture).subtracted(liveOverlay))) {
        NoteFrameShown(frame);
        update(liveOverlay.intersected(picture));
        return;
    }
    update(picture);
}

void CVistrelDlg::NoteFrameShown(const QImage& frame)
{
    if (frame.isNull() || frame.cacheKey() == m_lastFrameKey)
        return;
    m_lastFrameKey = frame.cacheKey();
    if (framesPainted++ == 0) {
        firstFramePaintedMs = MonotonicMs();
        qCInfo(lcMainWindow) << "first camera frame painted at" << firstFramePaintedMs << "ms";
    }
}

void CVistrelDlg::DrawContent(QPainter& g)
{
    QImage frame;
    if (previewHost && captureState >= 0) {
        frame = previewHost->latestFrame();
        NoteFrameShown(frame);
    }
    mainwindow::PaintMainWindow(g, *this, ComposeSize(), frame, MonotonicMs());
}

QRect CVistrelDlg::OpaqueContentRect() const
{
    const QImage frame = previewHost && captureState >= 0 ? previewHost->latestFrame() : QImage();
    return mainwindow::OpaquePictureArea(*this, ComposeSize(), frame);
}

void CVistrelDlg::resizeEvent(QResizeEvent* event)
{
    CPNGDialog::resizeEvent(event);
    selection.FitPreviewToWindow();
}

void CVistrelDlg::OnTimer(int timerId)
{
    input.Timer(timerId, QCursor::pos());
    CPNGDialog::OnTimer(timerId);
}

void CVistrelDlg::OnLButtonDown(QPoint point)
{
    if (input.LButtonDown(point))
        return;
    CPNGDialog::OnLButtonDown(point);
}

void CVistrelDlg::OnMouseMove(Qt::MouseButtons buttons, QPoint point)
{
    if (input.MouseMove(buttons, point, QCursor::pos()))
        return;
    CPNGDialog::OnMouseMove(buttons, point);
}

void CVistrelDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || input.LButtonDoubleClick(event->position().toPoint()))
        return;
    CPNGDialog::OnLButtonDown(event->position().toPoint());
}

void CVistrelDlg::keyPressEvent(QKeyEvent* event)
{
    // The popups never hold the keyboard: Enter and Escape close an open one first, and only
    // with none open do they end the window.
    const int key = event->key();
    const bool closes = key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (closes && input.ClosePopupByKey())
        return;
    CPNGDialog::keyPressEvent(event);
}

void CVistrelDlg::OnOK()
{
    EndAfterRecording(IDOK);
}

void CVistrelDlg::OnCancel()
{
    EndAfterRecording(IDCANCEL);
}

void CVistrelDlg::EndAfterRecording(int result)
{
    const auto end = [this, result] {
        if (result == IDOK)
            CPNGDialog::OnOK();
        else
            CPNGDialog::OnCancel();
    };
    if (m_ending)
        return;
    if (captureState == CaptureRecording)
        workflow.ToggleRecording();
    if (!workflow.Finishing()) {
        end();
        return;
    }
    // The file is finished in the background; the window keeps painting until it is done.
    m_ending = true;
    auto* wait = new QTimer(this);
    const int64_t deadline = MonotonicMs() + kFinishWaitMs;
    connect(wait, &QTimer::timeout, this, [this, wait, end, deadline] {
        if (workflow.Finishing() && MonotonicMs() < deadline)
            return;
        wait->deleteLater();
        m_ending = false;
        end();
    });
    wait->start(20);
}
