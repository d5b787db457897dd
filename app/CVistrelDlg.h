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

struct CVistrelDlgTestAccess;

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

    mainwindow::ChoiceOutcome StartCamera(int index) { return selection.StartCamera(index); }
    mainwindow::ChoiceOutcome SelectResolution(int index) { return selection.SelectResolution(index); }
    mainwindow::ChoiceOutcome SelectSound(int index) { return selection.SelectSound(index); }
    mainwindow::ToggleOutcome ToggleRecording() { return workflow.ToggleRecording(); }
    mainwindow::PhotoStart TakePhoto() { return workflow.TakePhoto(); }
    // What the window knows of its camera picture.
    CaptureState CurrentState() const { return selection.CurrentState(); }

    // What those who watch the window (its test events, the quit handling) may look at.
    const CaptureSession& Session() const { return captureSession; }
    const mainwindow::CameraSelection& Selection() const { return selection; }
    const mainwindow::RecordingWorkflow& Workflow() const { return workflow; }
    // Distinct camera frames shown so far (painted or put on the window directly), and when
    // the first one was (MonotonicMs, 0: none).
    uint64_t FramesPainted() const { return framesPainted; }
    int64_t FirstFramePaintedMs() const { return firstFramePaintedMs; }

    void OnTimer(int timerId) override;
    void OnLButtonDown(QPoint point) override;
    void OnMouseMove(Qt::MouseButtons buttons, QPoint point) override;
    // Escape, Enter, the window manager's close and the quit signals: a running recording is
    // stopped and its file finished before the window ends.
    void OnOK() override;
    void OnCancel() override;

signals:
    // The first camera frame has been shown (FirstFramePaintedMs() says when).
    void firstFrameShown();

protected:
    void DrawContent(QPainter& g) override;
    QRect OpaqueContentRect() const override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The tests drive the parts directly.
    friend struct CVistrelDlgTestAccess;

    // The window's parts, in the order they are made (and the reverse of their end), each
    // with the one that writes it.
    mainwindow::MainWindowPictures pictures;   // the window: cut in OnInitDialog, dropped in DestroyWindow
    // The window lays them out and sets the camera and sound buttons' first looks; later looks
    // come from the part each button was given to (record: workflow; settings, resolution,
    // sound: selection; every hover and press: input).
    SkinButtons buttons;
    QIcon appIcon;                              // the window, when made
    QString previewHostClass;                   // the window, when made
    CaptureSession captureSession;              // its own state; driven by selection and workflow
    std::unique_ptr<PreviewHost> previewHost;   // the window: made in OnInitDialog, gone in DestroyWindow
    // The popups: made by the window; opened and closed by input, their rows written by the
    // window (cameras, sound sources) and by selection (resolutions, the chosen rows after a choice).
    CAboutDlg aboutWindow;
    CMenuDlg settingsPanel;
    CBottomMenu cameraMenu;
    CBottomMenu soundMenu;
    CBottomMenu resolutionMenu;
    mainwindow::CameraSelection selection;      // the choices and the capture state: itself only
    mainwindow::MenuPolling menuPolling;        // reads the menus, tells selection
    mainwindow::RecordingWorkflow workflow;     // recordings and photos: itself only
    mainwindow::MainWindowInput input;          // mouse, keys and the UI timer: itself only
    InterruptedRecordings interruptedRecordings;   // itself, on its worker

    uint64_t framesPainted = 0;         // NoteFrameShown only
    int64_t firstFramePaintedMs = 0;    // NoteFrameShown only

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
