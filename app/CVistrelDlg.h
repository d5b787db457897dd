#pragma once
// The main window: live camera picture under a skinned frame, a control band with the record,
// photo, camera, sound, resolution and settings buttons, and the popups it owns. It owns its
// parts and gives each the few values it needs: the choice of camera, resolution and sound
// (selection, which also holds what the window knows of its picture), recordings and photos
// (workflow), mouse and timer (input), and the paint (painter).

#include "mainwindow/ButtonPictures.h"
#include "mainwindow/CameraSelection.h"
#include "mainwindow/DirectFramePresenter.h"
#include "mainwindow/InterruptedRecordings.h"
#include "mainwindow/MainWindowInput.h"
#include "mainwindow/MainWindowPainter.h"
#include "mainwindow/MenuPolling.h"
#include "mainwindow/RecordingWorkflow.h"
#include "mainwindow/SkinButton.h"
#include "mainwindow/WindowSurface.h"

#include "capture/session/CaptureSession.h"
#include "capture/session/PreviewHost.h"
#include "popups/CAboutDlg.h"
#include "popups/CBottomMenu.h"
#include "popups/CMenuDlg.h"
#include "skin/CPNGDialog.h"

#include <QIcon>
#include <QPoint>

#include <cstdint>
#include <memory>

class CVistrelDlg : public CPNGDialog, private mainwindow::WindowSurface {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kSkinId = 129;
    static constexpr int kSkinMargin = 15;
    static constexpr int kUiTimerId = 125;
    static constexpr int kUiTimerMs = 100;
    // Longest wait for a stopped recording's file to be finished before the window ends.
    static constexpr int kFinishWaitMs = 10000;

    CVistrelDlg();
    ~CVistrelDlg() override;

    bool OnInitDialog() override;
    // Teardown: releases pictures, the capture graph and the device records.
    bool DestroyWindow();

    int StartCamera(int index) { return selection.StartCamera(index); }
    int SelectResolution(int index) { return selection.SelectResolution(index); }
    int SelectSound(int index) { return selection.SelectSound(index); }
    int ToggleRecording() { return workflow.ToggleRecording(); }
    bool TakePhoto() { return workflow.TakePhoto(); }
    // What the window knows of its camera picture.
    CaptureState CurrentState() const { return selection.CurrentState(); }

    void OnTimer(int timerId) override;
    void OnLButtonDown(QPoint point) override;
    void OnMouseMove(Qt::MouseButtons buttons, QPoint point) override;
    // Escape, Enter, the window manager's close and the quit signals: a running recording is
    // stopped and its file finished before the window ends.
    void OnOK() override;
    void OnCancel() override;

    // The window's parts, in the order they are made (and the reverse of their end).
    mainwindow::MainWindowPictures pictures;
    SkinButtons buttons;
    QIcon appIcon;
    QString previewHostClass;
    CaptureSession captureSession;
    std::unique_ptr<PreviewHost> previewHost;
    CAboutDlg aboutWindow;
    CMenuDlg settingsPanel;
    CBottomMenu cameraMenu;
    CBottomMenu soundMenu;
    CBottomMenu resolutionMenu;
    mainwindow::CameraSelection selection;
    mainwindow::MenuPolling menuPolling;
    mainwindow::RecordingWorkflow workflow;
    mainwindow::MainWindowInput input;
    InterruptedRecordings interruptedRecordings;

    // Distinct camera frames shown so far (painted or put on the window directly), and when
    // the first one was (MonotonicMs, 0: none).
    uint64_t framesPainted = 0;
    int64_t firstFramePaintedMs = 0;

protected:
    void DrawContent(QPainter& g) override;
    QRect OpaqueContentRect() const override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // WindowSurface: what the parts may ask of the window.
    void Repaint() override;
    void Repaint(const QRegion& area) override;
    void RepaintNow() override;
    void PlaceWindow(const QRect& geometry) override;
    QRect WindowGeometry() const override { return geometry(); }
    QSize WindowSize() const override { return size(); }
    void LayOutControls() override;
    void ShowHandCursor() override;
    void HideCursor() override;
    QWidget* NoticeOwner() override { return this; }

    void CreatePopups();
    void FillDeviceMenus();
    void OnFrameReady();
    // What a paint of this size shows, with `frame` as the newest camera picture.
    mainwindow::PaintScene Scene(QSize window, const QImage& frame) const;
    // Counts a frame the first time it is shown.
    void NoteFrameShown(const QImage& frame);
    // Ends the window with this result once a running recording has been stopped and finished.
    void EndAfterRecording(int result);

    mainwindow::MainWindowPainter painter;
    bool m_destroyed = false;
    qint64 m_lastFrameKey = 0;
    mainwindow::DirectFramePresenter m_presenter{*this};
    bool m_ending = false;
};
