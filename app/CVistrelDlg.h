#pragma once
// The main window: live camera picture under a skinned frame, a control band with the record,
// photo, camera, sound, resolution and settings buttons, and the popups it owns.

#include "CaptureState.h"
#include "SkinButton.h"
#include "capture/core/CaptureTypes.h"
#include "capture/session/CaptureSession.h"
#include "capture/session/PreviewHost.h"
#include "popups/CAboutDlg.h"
#include "popups/CBottomMenu.h"
#include "popups/CMenuDlg.h"
#include "skin/CPNGDialog.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

class CVistrelDlg : public CPNGDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kSkinId = 129;
    static constexpr int kSkinMargin = 15;
    static constexpr int kUiTimerId = 125;
    static constexpr int kUiTimerMs = 100;
    // Start-up size: a 640 x 480 picture area inside the 15-pixel border.
    static constexpr int kInitialWidth = 670;
    static constexpr int kInitialHeight = 510;

    enum ButtonIndex {
        aboutButton, closeButton, settingsButton, photoButton,
        cameraButton, soundButton, resolutionButton, recordButton,
        kButtonCount
    };

    CVistrelDlg();
    ~CVistrelDlg() override;

    bool OnInitDialog() override;
    // Teardown: releases pictures, the capture graph and the device records.
    bool DestroyWindow();

    // Where the window is placed on a screen of this size at start-up.
    static QPoint InitialPosition(int screenWidth, int screenHeight);

    SkinButton& Button(ButtonIndex i) { return buttons[i]; }

protected:
    void CreatePopups();
    void closeEvent(QCloseEvent* event) override;

public:
    // The state record, in declaration order.
    std::unique_ptr<QImage> shutterImage;
    bool snapshotInProgress = false;
    QImage frozenFrame;
    std::array<std::unique_ptr<QImage>, 10> resolutionBadges;
    std::array<std::unique_ptr<QImage>, 2> soundIcons;
    QByteArray jpegEncoderClsid;        // image-writer format of the JPEG encoder; empty: none
    QIcon appIcon;
    std::unique_ptr<PreviewHost> previewHost;
    QString previewHostClass;
    CaptureSession captureSession;
    CAboutDlg aboutWindow;
    CMenuDlg settingsPanel;
    CBottomMenu cameraMenu;
    CBottomMenu soundMenu;
    CBottomMenu resolutionMenu;
    std::array<SkinButton, kButtonCount> buttons;
    int uiTimerId = 0;
    uint32_t idleTime = 0;
    QPoint lastCursorPos;
    bool controlsHidden = false;
    int32_t captureState = CaptureIdle;
    std::vector<CaptureDevice> cameras;
    std::vector<DeviceInfo> soundSources;
    int32_t currentCamera = -1;
    int32_t currentResolution = -1;
    int32_t currentSound = -1;
    std::vector<StreamFormat> resolutionList;
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
    QString videoFolder;
    QString photoFolder;
    bool photoShownInExplorer = false;
    bool photoRevealPending = false;
    QString recordingPath;
    QString lastPhotoPath;
    uint32_t recordTicks = 0;
    int64_t recordStartTime = 0;
    SkinRect clockRect;

private:
    bool m_destroyed = false;
};
