#include "CMenuDlg.h"

#include "capture/core/PictureProperties.h"
#include "popups/PopupsLog.h"
#include "popups/RowMark.h"
#include "skin/DrawingPrimitives.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace {

constexpr QRgb kTrackTop = 0xFFA0ABBF;
constexpr QRgb kTrackBottom = 0xFFCBCFDA;
constexpr QRgb kTrackOutline = 0xDC8A91A3;
constexpr QRgb kFillTop = 0xFF73A9D7;
constexpr QRgb kFillBottom = 0xFF5E9DD7;
constexpr QRgb kFillOutline = 0xDC486B8B;
constexpr QRgb kFillGloss = 0xFF74AAD9;
constexpr QRgb kKnobOutline = 0xA0646464;
constexpr QRgb kKnobTop = 0xFFF5F6F8;
constexpr QRgb kKnobBottom = 0xFFE0E7ED;
// The knob at the track's start: its left edge, and its size.
constexpr int kKnobSize = 17;
constexpr int kKnobLeft = CMenuDlg::kTrackLeft - kKnobSize / 2 - 1;

// Pointer bounds of the rows: left, right and top edges, and the space below the reset row
// that still counts as inside.
constexpr int kHitLeft = 10;
constexpr int kHitRight = 265;
constexpr int kHitTop = 19;
constexpr int kHitBottomMargin = 64;
// The reset row reacts only near its icon.
constexpr int kResetHitLeft = 212;
// Rows are drawn while their top stays above this line (at most eight rows).
constexpr int kRowsBottom = 343;

// The kinds the panel offers, in row order.
constexpr PictureKind kOfferedKinds[] = {PictureBrightness, PictureContrast, PictureSaturation,
                                         PictureSharpness,  PictureGamma,    PictureWhiteBalance};

}  // namespace

CMenuDlg::CMenuDlg() : CPNGDialog(kTemplateId, kSkinId, 50, 20, 15, 15, true)
{
    // The panel is neither dragged nor resized.
    m_bMovable = false;
    m_bResizable = false;
    SetHidesOnClose(true);
    // Plain icons in the sheet's top row, highlighted ones in the bottom row.
    if (const std::unique_ptr<QImage> sheet = LoadPngResource(kIconSheetId)) {
        for (int k = 0; k < kIconColumns; ++k) {
            panelIcons[k] = CutBitmapArea(*sheet, kIconSize * k, 0, kIconSize, kIconSize);
            panelIcons[kHighlighted + k] =
                CutBitmapArea(*sheet, kIconSize * k, kIconSize, kIconSize, kIconSize);
        }
    }
}

CMenuDlg::~CMenuDlg() = default;

QString CMenuDlg::LabelOf(PictureKind kind)
{
    switch (kind) {
    case PictureBrightness: return QStringLiteral("Яркость");
    case PictureContrast: return QStringLiteral("Контрастность");
    case PictureSaturation: return QStringLiteral("Насыщенность");
    case PictureSharpness: return QStringLiteral("Резкость");
    case PictureGamma: return QStringLiteral("Гамма");
    case PictureWhiteBalance: return QStringLiteral("Баланс белого");
    default: return QString();
    }
}

const PictureProperty* CMenuDlg::DeviceProperty(PictureKind kind) const
{
    if (!pictureDevice)
        return nullptr;
    const int slot = PictureSlotOfKind(kind);
    if (slot < 0 || slot >= int(pictureDevice->properties.size()))
        return nullptr;
    return &pictureDevice->properties[slot];
}

void CMenuDlg::BuildRows()
{
    hoverRow = -1;
    rowCount = 0;
    if (!pictureDevice)
        return;
    for (const PictureKind kind : kOfferedKinds) {
        const PictureProperty* property = DeviceProperty(kind);
        if (!property || !property->available || rowCount >= kMaxRows)
            continue;
        rowKinds[rowCount] = kind;
        rowLabels[rowCount] = LabelOf(kind);
        ++rowCount;
    }
}

void CMenuDlg::showEvent(QShowEvent* event)
{
    BuildRows();
    // Grow or shrink downwards from the place the main window chose, keeping the top-left.
    resize(PanelSize(rowCount));
    panelShown = true;
    CPNGDialog::showEvent(event);
}

void CMenuDlg::ClosePanel()
{
    // The next opening builds the rows again and fades in.
    HideWindow(/*fadeInAgain=*/true);
    panelShown = false;
    rowCount = 0;
    hoverRow = -1;
}

void CMenuDlg::OpenBelow(QPoint mainTopLeft, int buttonLeft, int buttonBottom)
{
    OpenAt(QRect(OpeningPosition(mainTopLeft, buttonLeft, buttonBottom), kOpeningSize));
}

QSize CMenuDlg::PanelSize(int rowCount)
{
    if (rowCount <= 0)
        return QSize(kWidth, 114);
    return QSize(kWidth, kRowHeight * rowCount + 74);
}

int CMenuDlg::RowAt(QPoint point, int rowCount, int panelWidth)
{
    const int x = point.x();
    const int y = point.y();
    if (y < kHitTop || y > kRowHeight * rowCount + kHitBottomMargin || x < kHitLeft ||
        x > kHitRight)
        return -1;
    const int row = (y - kHitTop) / kRowHeight;
    if (row > rowCount)
        return -1;
    if (row == rowCount && !(x > kResetHitLeft && x < panelWidth - 10))
        return -1;
    return row;
}

int CMenuDlg::ClickPosition(int x)
{
    if (x <= 50 || x >= kTrackLeft + kTrackLength)
        return -1;
    return std::max(x - kTrackLeft, 0);
}

int CMenuDlg::DragPosition(int x)
{
    // A drag may overshoot the track by ten pixels either way and still reach its ends.
    if (x <= kHitLeft || x >= kTrackLeft + kTrackLength + 10)
        return -1;
    return std::max(x - kTrackLeft, 0);
}

int CMenuDlg::FillLength(const PictureProperty& property)
{
    // 64-bit: a driver may report a range as wide as the whole 32-bit scale.
    const int64_t range = int64_t(property.maximum) - property.minimum;
    const int64_t length =
        (int64_t(property.value) - property.minimum) * kTrackLength / (range != 0 ? range : 1);
    // A value outside the reported range keeps the knob on the track.
    return int(std::clamp<int64_t>(length, 0, kTrackLength));
}

QRectF CMenuDlg::RowBox(int row, int panelWidth)
{
    return QRectF(10, kRowHeight * row + 19, panelWidth - 24, kRowHeight);
}

QRectF CMenuDlg::ResetBox(int rowCount, int panelWidth)
{
    return QRectF(panelWidth - 54, kRowHeight * rowCount + 19, 40, 40);
}

QPoint CMenuDlg::ResetIconPosition(int rowCount, int panelWidth)
{
    return QPoint(panelWidth - 48, kRowHeight * rowCount + 22);
}

QRect CMenuDlg::SliderStrip(int row, int panelWidth)
{
    // From the knob's left edge at the track's start (its anti-aliased rim reaches half a
    // pixel further) to the panel's right edge.
    return QRect(QPoint(kKnobLeft - 1, kRowHeight * row + 20), QPoint(panelWidth - 1, kRowHeight * row + 57));
}

QPoint CMenuDlg::OpeningPosition(QPoint mainTopLeft, int buttonLeft, int buttonBottom)
{
    return QPoint(mainTopLeft.x() + buttonLeft - 16, mainTopLeft.y() + buttonBottom);
}

void CMenuDlg::OnMouseMove(Qt::MouseButtons buttons, QPoint point)
{
    const int previous = hoverRow;
    hoverRow = RowAt(point, rowCount, width());
    if (hoverRow != -1)
        setCursor(m_hCursorMove);
    if (hoverRow != previous) {
        // Entering a property row shows the value the camera has now.
        if (IsPropertyRow(hoverRow)) {
            if (const PictureProperty* property = DeviceProperty(rowKinds[hoverRow]))
                sliderCache = *property;
        }
        update();
    }
    // A drag only continues within the row it started in.
    if (IsPropertyRow(hoverRow) && hoverRow == previous && (buttons & Qt::LeftButton)) {
        setCursor(m_hCursorMove);
        ApplySliderPosition(DragPosition(point.x()));
    }
    CPNGDialog::OnMouseMove(buttons, point);
}

void CMenuDlg::OnLButtonDown(QPoint point)
{
    if (IsPropertyRow(hoverRow)) {
        setCursor(m_hCursorMove);
        ApplySliderPosition(ClickPosition(point.x()));
    } else if (hoverRow == rowCount && hoverRow >= 0) {
        setCursor(m_hCursorMove);
        // Without a camera there is nothing to reset.
        if (pictureDevice && !ResetPictureProperties(*pictureDevice))
            qCWarning(lcPopups) << "camera" << pictureDevice->friendlyName
                                << "has no picture controls to reset";
    }
    CPNGDialog::OnLButtonDown(point);
}

CMenuDlg::SliderChange CMenuDlg::ApplySliderPosition(int position)
{
    if (position < 0 || !IsPropertyRow(hoverRow))
        return lastSliderChange = {};
    const int32_t value = SliderToPropertyValue(sliderCache, position);
    sliderCache.value = value;
    update(SliderStrip(hoverRow, width()));
    const PictureKind kind = rowKinds[hoverRow];
    if (!pictureDevice)
        return lastSliderChange = {SliderOutcome::NoCamera, kind, value};
    // A refused value is not shown to the user: the slider shows the requested one until the
    // pointer enters another row and the device's value is read again.
    if (!SetPictureProperty(*pictureDevice, kind, value)) {
        qCWarning(lcPopups) << "camera" << pictureDevice->friendlyName << "refused" << LabelOf(kind) << "=" << value;
        return lastSliderChange = {SliderOutcome::Refused, kind, value};
    }
    return lastSliderChange = {SliderOutcome::Accepted, kind, value};
}

void CMenuDlg::DrawSlider(QPainter& g, int row) const
{
    const int top = kRowHeight * row;

    const QRectF track(kTrackLeft, top + 34, kTrackLength, 9);
    const QPainterPath trackPath = CreateRoundRectPath(track, 3.0f);
    QLinearGradient trackGradient(track.topLeft(), track.bottomLeft());
    trackGradient.setColorAt(0, QColor::fromRgba(kTrackTop));
    trackGradient.setColorAt(1, QColor::fromRgba(kTrackBottom));
    g.fillPath(trackPath, trackGradient);
    g.strokePath(trackPath, QPen(QColor::fromRgba(kTrackOutline), 1.0));

    const int length = FillLength(sliderCache);
    if (length > 10) {
        const QPainterPath fillPath =
            CreateRoundRectPath(QRectF(kTrackLeft, top + 34, length, 9), 3.0f);
        QLinearGradient fillGradient(QPointF(kTrackLeft, top + 35), QPointF(kTrackLeft, top + 43));
        fillGradient.setColorAt(0, QColor::fromRgba(kFillTop));
        fillGradient.setColorAt(1, QColor::fromRgba(kFillBottom));
        g.fillPath(fillPath, fillGradient);
        g.strokePath(fillPath, QPen(QColor::fromRgba(kFillOutline), 1.0));
        g.setPen(QPen(QColor::fromRgba(kFillGloss), 1.0));
        g.drawLine(QPointF(kTrackLeft + 4, top + 35), QPointF(kTrackLeft + 4 + length - 8, top + 35));
    }

    // The knob's centre sits on the end of the fill.
    const QRectF knob(length + kKnobLeft, top + 30, kKnobSize, kKnobSize);
    g.setBrush(Qt::NoBrush);
    g.setPen(QPen(QColor::fromRgba(kKnobOutline), 1.0));
    g.drawEllipse(knob);
    g.drawEllipse(knob.translated(0, 1));
    QLinearGradient knobGradient(knob.topLeft(), knob.bottomLeft());
    knobGradient.setColorAt(0, QColor::fromRgba(kKnobTop));
    knobGradient.setColorAt(1, QColor::fromRgba(kKnobBottom));
    g.setPen(Qt::NoPen);
    g.setBrush(knobGradient);
    g.drawEllipse(knob);
    g.setBrush(Qt::NoBrush);
}

void CMenuDlg::DrawContent(QPainter& g)
{
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::TextAntialiasing, true);
    const int panelWidth = width();

    if (hoverRow != -1) {
        DrawRowMark(g, IsPropertyRow(hoverRow) ? RowBox(hoverRow, panelWidth)
                                               : ResetBox(rowCount, panelWidth));
    }

    auto drawIcon = [&](int slot, QPoint at) {
        if (slot >= 0 && slot < int(panelIcons.size()) && panelIcons[slot])
            g.drawImage(at, *panelIcons[slot]);
    };

    const QFont font = CreateSkinFont(QStringLiteral("Arial"), 12.0f, FontStyleRegular);
    for (int i = 0; i < rowCount && i < kMaxRows; ++i) {
        const int y = 23 + kRowHeight * i;
        if (y >= kRowsBottom)
            break;
        const int kind = rowKinds[i];
        if (i == hoverRow) {
            drawIcon(kHighlighted + kind, QPoint(16, y));
            DrawSlider(g, i);
        } else {
            DrawHaloText(g, rowLabels[i], QRectF(56, y + 6, panelWidth - 60, 20), font);
            drawIcon(kind, QPoint(16, y));
        }
    }

    drawIcon(hoverRow == rowCount ? kHighlighted + kResetIcon : kResetIcon,
             ResetIconPosition(rowCount, panelWidth));
}
