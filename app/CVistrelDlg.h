#pragma once
// The main window: live camera picture under a skinned frame, a control band with the record,
// photo, camera, sound, resolution and settings buttons, and the popups it owns. The state
// record lives in MainWindowState; the behaviour in the mainwindow units this class drives.

#include "mainwindow/CameraSelection.h"
#include "mainwindow/MainWindowState.h"
#include "mainwindow/MenuPolling.h"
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

    CVistrelDlg();
    ~CVistrelDlg() override;

    bool OnInitDialog() override;
    // Teardown: releases pictures, the capture graph and the device records.
    bool DestroyWindow();

    int StartCamera(int index) { return selection.StartCamera(index); }
    int SelectResolution(int index) { return selection.SelectResolution(index); }
    int SelectSound(int index) { return selection.SelectSound(index); }

    void OnTimer(int timerId) override;
    void OnLButtonDown(QPoint point) override;

    mainwindow::CameraSelection selection;
    mainwindow::MenuPolling menuPolling;

    // Distinct camera frames painted so far, and when the first one was (MonotonicMs, 0: none).
    uint64_t framesPainted = 0;
    int64_t firstFramePaintedMs = 0;

protected:
    void DrawContent(QPainter& g) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreatePopups();
    void FillDeviceMenus();
    void OnFrameReady();

    bool m_destroyed = false;
    qint64 m_lastFrameKey = 0;
};
