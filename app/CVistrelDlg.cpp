#include "CVistrelDlg.h"

#include "mainwindow/ControlBandLayout.h"
#include "mainwindow/MainWindowLog.h"
#include "mainwindow/MonotonicClock.h"
#include "mainwindow/OutputFolders.h"
#include "mainwindow/UserNotices.h"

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
      selection(captureSession, *this, {resolutionMenu, soundMenu, settingsPanel},
                {buttons[settingsButton], buttons[resolutionButton], buttons[soundButton]}, pictures.resolutionBadges),
      menuPolling({cameraMenu, resolutionMenu, soundMenu}, selection),
      workflow(captureSession, selection, *this, buttons[recordButton]),
      input(buttons, {aboutWindow, settingsPanel, cameraMenu, resolutionMenu, soundMenu}, *this, selection, menuPolling,
            workflow)
{
    input.endWindow = [this] { OnCancel(); };
    connect(&workflow, &mainwindow::RecordingWorkflow::changed, this, [this] { Repaint(); });
    connect(&interruptedRecordings, &InterruptedRecordings::recovered, this,
            [this](const QString& path, qint64 durationMs) { ShowRecordingRecovered(this, path, durationMs); });
    appIcon = QIcon(QStringLiteral(":/icon/128"));
    setWindowTitle(QStringLiteral("Vistrel"));
    setWindowIcon(appIcon);
    previewHostClass = QStringLiteral("ShowPreviewWnd") + QString::number(std::rand(), 16).toUpper();
}

CVistrelDlg::~CVistrelDlg()
{
    DestroyWindow();
}

bool CVistrelDlg::OnInitDialog()
{
    CPNGDialog::OnInitDialog();
    QByteArray jpegEncoder;
    FindJpegEncoder(jpegEncoder);  // without one, photos fail when saved
    workflow.SetJpegEncoder(jpegEncoder);
    mainwindow::CutMainWindowPictures(buttons, pictures);

    SetTimer(kUiTimerId, kUiTimerMs);

    CreatePreviewHost(this, previewHost);
    previewHost->setObjectName(previewHostClass);
    connect(previewHost.get(), &PreviewHost::frameReady, this, &CVistrelDlg::OnFrameReady);
    selection.SetPreviewHost(previewHost.get());
    workflow.SetPreviewHost(previewHost.get());

    const QRect screen = selection.screenGeometry();
    setGeometry(mainwindow::InitialWindowRectOn(screen));
    CreatePopups();

    selection.EnumerateDevices();
    FillDeviceMenus();

    const mainwindow::OutputFolders folders = mainwindow::FindOutputFolders();
    workflow.SetVideoFolder(folders.video);
    workflow.SetPhotoFolder(folders.photo);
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
    soundMenu.AddItem(pictures.soundIcons[0].get(), QStringLiteral("Без звука"));
    for (const DeviceInfo& source : selection.SoundSources())
        soundMenu.AddItem(pictures.soundIcons[1].get(), source.friendlyName);
    if (!selection.SoundSources().empty()) {
        if (soundMenu.rowCount > 1)
            soundMenu.selectedItem = 1;
        SelectSound(0);     // the first sound source is recorded with the video
    } else {
        SelectSound(-1);
        buttons[soundButton].state = LookNoSoundDevice;
    }
    if (!selection.Cameras().empty()) {
        StartCamera(0);
        for (const CaptureDevice& camera : selection.Cameras())
            cameraMenu.AddItem(nullptr, camera.friendlyName);
        if (cameraMenu.rowCount >= 1)
            cameraMenu.selectedItem = 0;
    }
    // With one camera there is nothing to choose.
    buttons[cameraButton].state = selection.Cameras().size() >= 2 ? LookNormal : LookHidden;
    LayOutControls();
}

bool CVistrelDlg::DestroyWindow()
{
    if (m_destroyed)
        return true;
    m_destroyed = true;
    KillTimer(kUiTimerId);
    qCInfo(lcMainWindow) << "frames painted" << framesPainted << "of" << captureSession.FramesCaptured()
                         << "captured";
    pictures.shutterImage.reset();
    for (auto& badge : pictures.resolutionBadges)
        badge.reset();
    // The camera's threads deliver into the preview host: stop them (ending a recording
    // first) before the host goes.
    captureSession.ReleaseGraph();
    m_presenter.Release();
    selection.SetPreviewHost(nullptr);
    workflow.SetPreviewHost(nullptr);
    previewHost.reset();
    selection.ReleaseDevices();
    return true;
}

void CVistrelDlg::OnFrameReady()
{
    // The picture stays frozen under the shutter while a photo is shown: no frame may reach
    // the screen, by a paint or directly.
    if (workflow.SnapshotInProgress())
        return;
    FrameMemory memory;
    const QImage frame = previewHost ? previewHost->latestFrame(&memory) : QImage();
    if (!frame.isNull() && !selection.HeldPicture().isNull()) {
        selection.DropHeldPicture();  // the new camera's first frame takes over
        update();
        return;
    }
    // Several signals fold into one. A frame changes only the picture: the skin around it
    // stays as the last paint left them.
    const mainwindow::PaintScene scene = Scene(size(), frame);
    const QRect picture = mainwindow::OpaquePictureArea(scene);
    const QRegion& liveOverlay = painter.LiveOverlay();
    if (picture.isEmpty()) {
        update();
        return;
    }
    // The frame goes to the screen directly, with the band, buttons and clock blended over it
    // by the X server: nothing is painted. Without that, it goes directly where nothing is
    // drawn over it, and only what is drawn over it is painted the usual way.
    if (!frame.isNull() && frame.size() == picture.size() && PaintsStraightIntoWindow()) {
        const mainwindow::MainWindowPainter::OverlayLayer& overlay = painter.Overlay(scene);
        if (m_presenter.PresentUnder(frame, memory, picture.topLeft(), QRegion(picture),
                                     {&overlay.image, overlay.region, overlay.version})) {
            NoteFrameShown(frame);
            return;
        }
        if (m_presenter.Present(frame, memory, picture.topLeft(), QRegion(picture).subtracted(liveOverlay))) {
            NoteFrameShown(frame);
            update(liveOverlay.intersected(picture));
            return;
        }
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
        emit firstFrameShown();
    }
}

mainwindow::PaintScene CVistrelDlg::Scene(QSize window, const QImage& frame) const
{
    mainwindow::PaintScene scene;
    scene.window = window;
    scene.controls = input.View();
    scene.buttons = &buttons;
    scene.frame = frame;
    scene.heldPicture = selection.HeldPicture();
    scene.frozenFrame = workflow.FrozenFrame();
    scene.shutter = pictures.shutterImage.get();
    scene.recordingMs = workflow.RecordingMs(MonotonicMs());
    return scene;
}

void CVistrelDlg::DrawContent(QPainter& g)
{
    QImage frame;
    if (previewHost && CurrentState() >= 0) {
        frame = previewHost->latestFrame();
        NoteFrameShown(frame);
    }
    painter.Paint(g, Scene(ComposeSize(), frame));
}

QRect CVistrelDlg::OpaqueContentRect() const
{
    const QImage frame = previewHost && CurrentState() >= 0 ? previewHost->latestFrame() : QImage();
    return mainwindow::OpaquePictureArea(Scene(ComposeSize(), frame));
}

void CVistrelDlg::resizeEvent(QResizeEvent* event)
{
    LayOutControls();
    CPNGDialog::resizeEvent(event);
    selection.FitPreviewToWindow();
}

void CVistrelDlg::LayOutControls()
{
    mainwindow::LayOutButtons(buttons, size(), input.ControlsHidden());
}

void CVistrelDlg::Repaint()
{
    LayOutControls();   // a look that hides or shows a button may move another
    update();
}

void CVistrelDlg::Repaint(const QRegion& area)
{
    update(area);
}

void CVistrelDlg::RepaintNow()
{
    LayOutControls();
    UpdateLayered();
}

void CVistrelDlg::PlaceWindow(const QRect& geometry)
{
    // The window's next look goes on screen first: resized, it then shows no old picture cut off.
    mainwindow::LayOutButtons(buttons, geometry.size(), input.ControlsHidden());
    PaintAhead(geometry.size());
    setGeometry(geometry);
}

void CVistrelDlg::ShowHandCursor()
{
    setCursor(m_hCursorMove);
}

void CVistrelDlg::HideCursor()
{
    setCursor(Qt::BlankCursor);
}

void CVistrelDlg::OnTimer(int timerId)
{
    input.Timer(timerId == kUiTimerId, [] { return QCursor::pos(); });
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
    if (CurrentState() == CaptureRecording)
        workflow.ToggleRecording();
    if (!workflow.Finishing()) {
        end();
        return;
    }
    // The file is finished in the background; the window keeps painting until it is done, or
    // until the wait is given up.
    m_ending = true;
    auto* wait = new QObject(this);   // ends the connection and the deadline together
    const auto over = [this, wait, end, done = std::make_shared<bool>(false)] {
        if (std::exchange(*done, true))
            return;
        wait->deleteLater();
        m_ending = false;
        end();
    };
    // Queued: the workflow's own handling of the recording's end is over by then.
    connect(&workflow, &mainwindow::RecordingWorkflow::finishingEnded, wait, over, Qt::QueuedConnection);
    QTimer::singleShot(kFinishWaitMs, wait, over);
}
