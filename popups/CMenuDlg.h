#pragma once
// The picture-settings panel under the main window's settings button. It lists the picture
// properties the current camera supports, one row each with an icon and a label; the row under
// the pointer turns into a slider that is clicked or dragged, and every change goes to the
// camera at once. The last row holds the reset icon that returns the camera to its defaults.

#include "capture/core/CaptureTypes.h"
#include "skin/CPNGDialog.h"

#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class CMenuDlg : public CPNGDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 132;
    static constexpr int kSkinId = 133;
    static constexpr int kIconSheetId = 143;
    static constexpr int kWidth = 280;
    static constexpr int kRowHeight = 40;
    static constexpr int kMaxRows = 8;
    static constexpr int kIconSize = 32;
    static constexpr int kIconColumns = 7;      // six properties and the reset icon
    static constexpr int kHighlighted = 8;      // offset of the highlighted icon variants
    static constexpr int kResetIcon = 6;
    static constexpr int kTrackLeft = 56;
    static constexpr int kTrackLength = 200;
    // Size the main window gives the panel when it places it; the panel then sizes itself.
    static constexpr QSize kOpeningSize{250, 300};

    CMenuDlg();
    ~CMenuDlg() override;

    // Hides the panel and forgets its rows; the next opening builds them again and fades in.
    void ClosePanel() override;
    // Places the panel under the button whose rectangle (in the main window's coordinates) has
    // this left and bottom edge, with the main window's top-left corner at mainTopLeft, and
    // shows it.
    void OpenBelow(QPoint mainTopLeft, int buttonLeft, int buttonBottom);
    // What became of a slider position: nothing to send (no position, or not over a property
    // row), no camera to send it to, or the camera took or refused `value` for `kind`.
    enum class SliderOutcome { NothingToSend, NoCamera, Accepted, Refused };
    struct SliderChange {
        SliderOutcome outcome = SliderOutcome::NothingToSend;
        PictureKind kind{};
        int32_t value = 0;
    };
    // Turns a track position (0 = the track's left end; negative = none) into a value of the
    // hovered row's property, shows it and sends it to the camera; what became of it, also
    // kept in lastSliderChange.
    SliderChange ApplySliderPosition(int position);

    void OnMouseMove(Qt::MouseButtons buttons, QPoint point) override;
    void OnLButtonDown(QPoint point) override;

    // The label of a property row; empty for kinds the panel does not offer.
    static QString LabelOf(PictureKind kind);
    // Geometry, in the panel's own coordinates.
    static QSize PanelSize(int rowCount);
    // The row under a point: 0 … rowCount − 1 a property row, rowCount the reset row, −1 none.
    static int RowAt(QPoint point, int rowCount, int panelWidth = kWidth);
    // Track position of a click or a drag at x; −1 when x gives none.
    static int ClickPosition(int x);
    static int DragPosition(int x);
    // Length of the slider's fill for a property's current value, 0 … 200.
    static int FillLength(const PictureProperty& property);
    static QRectF RowBox(int row, int panelWidth = kWidth);
    static QRectF ResetBox(int rowCount, int panelWidth = kWidth);
    static QPoint ResetIconPosition(int rowCount, int panelWidth = kWidth);
    // The strip of a row repainted when only its slider changed.
    static QRect SliderStrip(int row, int panelWidth = kWidth);
    // Where the main window puts the panel's top-left corner: under the button, the skin's
    // notch pointing up at it.
    static QPoint OpeningPosition(QPoint mainTopLeft, int buttonLeft, int buttonBottom);

protected:
    void DrawContent(QPainter& g) override;
    void showEvent(QShowEvent* event) override;

public:
    std::array<std::unique_ptr<QImage>, 16> panelIcons;
    int32_t hoverRow = -1;
    int32_t rowCount = 0;
    PictureProperty sliderCache{};
    SliderChange lastSliderChange;  // written only by ApplySliderPosition
    std::array<PictureKind, kMaxRows> rowKinds{};
    std::array<QString, kMaxRows> rowLabels;
    CaptureDevice* pictureDevice = nullptr;  // the current camera; not owned, may be absent
    bool panelShown = false;

private:
    void BuildRows();
    // The device's record of a property, or null without a device.
    const PictureProperty* DeviceProperty(PictureKind kind) const;
    bool IsPropertyRow(int row) const { return row >= 0 && row < rowCount; }
    void DrawSlider(QPainter& g, int row) const;
};
