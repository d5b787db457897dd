#pragma once
// The main window: live camera picture under a skinned frame, a control band with the record,
// photo, camera, sound, resolution and settings buttons, and the popups it owns. The state
// record lives in MainWindowState; the behaviour in the mainwindow units this class drives.

#include "mainwindow/CameraSelection.h"
#include "mainwindow/DirectFramePresenter.h"
#include "mainwindow/InterruptedRecordings.h"
#include "mainwindow/MainWindowInput.h"
#include "mainwindow/MainWindowState.h"
#include "mainwindow/MenuPolling.h"
#include "mainwindow/RecordingWorkflow.h"
#include "skin/CPNGDialog.h"

#include <QPoint>

#include <cstdint>

class CVistrelDlg : public CPNGDialog, public MainWindowState {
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

    void OnTimer(int timerId) override;
    void OnLButtonDown(QPoint point) override;
    void OnMouseMove(Qt::MouseButtons buttons, QPoint point) override;
    // Escape, Enter, the window manager's close and the quit signals: a running recording is
    // stopped and its file finished before the window ends.
    void OnOK() override;
    void OnCancel() override;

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
    void CreatePopups();
    void FillDeviceMenus();
    void OnFrameReady();
    // Counts a frame the first time it is shown.
    void NoteFrameShown(const QImage& frame);
    // Ends the window with this result once a running recording has been stopped and finished.
    void EndAfterRecording(int result);

    bool m_destroyed = false;
    qint64 m_lastFrameKey = 0;
    mainwindow::DirectFramePresenter m_presenter{*this};
    bool m_ending = false;
};
