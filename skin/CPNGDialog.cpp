#include "skin/CPNGDialog.h"

#include "skin/DirectRows.h"

#include "skin/CompositorWatch.h"
#include "skin/DrawingPrimitives.h"
#include "skin/ShapeMask.h"
#include "skin/SkinLog.h"
#include "skin/SkinGeometry.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>

std::unique_ptr<QImage> LoadPngResource(int pngId) {
    QImageReader reader(QStringLiteral(":/png/%1").arg(pngId));
    QImage image = reader.read();
    if (image.isNull()) {
        qCWarning(lcSkin).noquote() << "PNG resource" << pngId << "not loaded:"
                                    << reader.errorString();
        return nullptr;
    }
    // Premultiplied pixels blend straight onto the back buffer without a conversion per frame.
    return std::make_unique<QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

CPNGDialog::CPNGDialog(int templateId, int pngId, int marginLeft, int marginTop, int marginRight,
                       int marginBottom, bool drawCenter)
    : QWidget(nullptr) {
    m_bDrawCenter = drawCenter;
    InitWindow(templateId);
    if (LoadSkin(pngId) == SkinOutcome::Whole)
        SliceSkin(marginLeft, marginTop, marginRight, marginBottom);
}

CPNGDialog::CPNGDialog() : QWidget(nullptr) {
    m_bDrawCenter = true;
    m_bResizable = false;
    InitWindow(130);
    LoadSkin(140);
}

CPNGDialog::~CPNGDialog() = default;

void CPNGDialog::InitWindow(int templateId) {
    m_templateId = templateId;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    resize(skin::TemplateSize(templateId));
    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setInterval(10);
    connect(m_fadeTimer, &QTimer::timeout, this, &CPNGDialog::FadeStep);
    CompositorWatch& watch = CompositorWatch::Instance();
    m_shaped = !watch.IsCompositing();
    UseTranslucentWindow(!m_shaped);
    connect(&watch, &CompositorWatch::compositingChanged, this, &CPNGDialog::FollowCompositing);
}

void CPNGDialog::UseTranslucentWindow(bool translucent) {
    // Every paint covers the whole window, so Qt never needs to fill the background.
    setAttribute(Qt::WA_NoSystemBackground);
    if (testAttribute(Qt::WA_TranslucentBackground) == translucent)
        return;
    // The window's visual is chosen when its native window is made: a window already on screen
    // is made again. A translucent window costs a clear of the whole backing store before each
    // paint, so a shaped window (whose transparent pixels are cut away anyway) is opaque.
    // (A popup whose native window went with its owner's is still visible to Qt: it is
    // hidden and shown as well, which makes it anew.)
    const bool visible = isVisible();
    if (visible)
        hide();
    if (testAttribute(Qt::WA_WState_Created))
        destroy();
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    if (visible)
        show();
}

void CPNGDialog::FollowCompositing(bool compositing) {
    m_shaped = !compositing;
    m_shapeStale = true;
    UseTranslucentWindow(compositing);
    if (compositing)
        clearMask();  // per-pixel alpha shows again
    else
        update();     // the next composition shapes the window
}

void CPNGDialog::InvalidateShape() {
    m_shapeStale = true;
}

void CPNGDialog::UpdateShape() {
    if (!m_shaped || m_backBuffer.isNull())
        return;
    if (!m_shapeStale && m_shapeSize == m_backBuffer.size())
        return;
    const QRegion shape = MaskFromAlpha(m_backBuffer);
    m_shapeStale = false;
    m_shapeSize = m_backBuffer.size();
    if (shape.isEmpty()) {
        // Nothing opaque at all: an empty mask would mean no shape, so a single pixel shows
        // instead of a black rectangle.
        qCDebug(lcSkin) << "window of template" << m_templateId << "has no opaque pixel";
        setMask(QRegion(0, 0, 1, 1));
        return;
    }
    setMask(shape);
}

CPNGDialog::SkinOutcome CPNGDialog::LoadSkin(int pngId) {
    m_pSkin.reset();
    for (auto* piece : {&m_pTopLeft, &m_pTop, &m_pTopRight, &m_pRight, &m_pBottomRight,
                        &m_pBottom, &m_pBottomLeft, &m_pLeft})
        piece->reset();
    m_nMarginLeft = m_nMarginTop = m_nMarginRight = m_nMarginBottom = 0;
    m_pSkin = LoadPngResource(pngId);
    m_shapeStale = true;
    if (m_pSkin)
        return m_skinOutcome = SkinOutcome::Whole;
    qCWarning(lcSkin) << "window of template" << m_templateId << "has no skin: PNG" << pngId
                      << "is missing or broken";
    const bool present = QFile::exists(QStringLiteral(":/png/%1").arg(pngId));
    return m_skinOutcome = present ? SkinOutcome::ImageUnreadable : SkinOutcome::ImageMissing;
}

CPNGDialog::SkinOutcome CPNGDialog::SliceSkin(int left, int top, int right, int bottom) {
    m_shapeStale = true;
    m_nMarginLeft = left;
    m_nMarginTop = top;
    m_nMarginRight = right;
    m_nMarginBottom = bottom;
    if (!m_pSkin)
        return m_skinOutcome;
    const skin::NineSlice a =
        skin::NineSliceRects(m_pSkin->size(), QMargins(left, top, right, bottom));
    int uncut = 0;  // pieces that have an area yet could not be cut
    const auto cut = [&](const QRect& r) {
        auto piece = CutBitmapArea(*m_pSkin, r.x(), r.y(), r.width(), r.height());
        if (!piece && r.width() > 0 && r.height() > 0)
            ++uncut;
        return piece;
    };
    m_pTopLeft = cut(a.topLeft);
    m_pTop = cut(a.top);
    m_pTopRight = cut(a.topRight);
    m_pRight = cut(a.right);
    m_pBottomRight = cut(a.bottomRight);
    m_pBottom = cut(a.bottom);
    m_pBottomLeft = cut(a.bottomLeft);
    m_pLeft = cut(a.left);
    const bool fits = uncut == 0 && a.centre.width() > 0 && a.centre.height() > 0;
    if (!fits)
        qCWarning(lcSkin) << "skin of" << m_pSkin->size() << "does not fit margins" << left
                          << top << right << bottom << "; pieces that do not fit are not drawn";
    if (m_bDrawCenter) {
        auto centre = cut(a.centre);
        // Margins that leave no centre and no corner would otherwise leave the window with no
        // skin at all; keep the whole image then, which the composition stretches instead.
        if (centre || m_pTopLeft)
            m_pSkin = std::move(centre);
    }
    return m_skinOutcome = fits ? SkinOutcome::Whole : SkinOutcome::MarginsDoNotFit;
}

bool CPNGDialog::Create(int templateId, QWidget* parent) {
    m_templateId = templateId;
    // An owned tool window: stays above its owner and goes with it, hidden until shown.
    setParent(parent, Qt::Tool | Qt::FramelessWindowHint);
    UseTranslucentWindow(!m_shaped);
    resize(skin::TemplateSize(templateId));
    m_created = true;
    OnInitDialog();
    return true;
}

int CPNGDialog::DoModal() {
    m_modalResult = IDCANCEL;
    m_modalEnded = false;
    if (!m_created) {
        m_created = true;
        OnInitDialog();
    }
    if (m_modalEnded)
        return m_modalResult;
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    m_modalLoop = &loop;
    if (!m_modalEnded)
        loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
    return m_modalResult;
}

bool CPNGDialog::OnInitDialog() {
    return true;
}

void CPNGDialog::OnOK() {
    if (m_hidesOnClose) {
        ClosePanel();
        return;
    }
    m_modalResult = IDOK;
    m_modalEnded = true;
    hide();
    if (m_modalLoop)
        m_modalLoop->quit();
}

void CPNGDialog::OnCancel() {
    if (m_hidesOnClose) {
        ClosePanel();
        return;
    }
    m_modalResult = IDCANCEL;
    m_modalEnded = true;
    hide();
    if (m_modalLoop)
        m_modalLoop->quit();
}

void CPNGDialog::ClosePanel() {
    HideWindow(false);
}

void CPNGDialog::HideWindow(bool fadeInAgain) {
    hide();
    if (fadeInAgain) {
        m_nAlpha = 0;
        m_bFadeStarted = false;
    }
}

void CPNGDialog::OpenAt(const QRect& geometry) {
    if (isVisible())
        hide();
    setGeometry(geometry);
    show();
    raise();
}

bool CPNGDialog::Compose() {
    if (m_bComposing)
        return false;
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0) {
        qCDebug(lcSkin) << "nothing composed for an empty window of" << QSize(w, h);
        return false;
    }
    if (m_backBuffer.size() != QSize(w, h)) {
        m_backBuffer = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        if (m_backBuffer.isNull())
            qCWarning(lcSkin) << "no back buffer of" << QSize(w, h)
                              << "(out of memory): the window shows nothing";
    }
    if (!m_backBuffer.isNull()) {
        QPainter g(&m_backBuffer);
        ComposeOn(g);
        g.end();
        m_backBufferCurrent = true;
        UpdateShape();
    }
    return !m_backBuffer.isNull();
}

void CPNGDialog::ComposeOn(QPainter& g) {
    m_bComposing = true;
    const int w = ComposeSize().width();
    const int h = ComposeSize().height();
    // What DrawContent covers with opaque pixels needs neither clearing nor skin.
    const QRegion uncovered = QRegion(0, 0, w, h).subtracted(OpaqueContentRect());
    const QImage* layer = m_bMaximized ? nullptr : SkinLayer(w, h);
    bool done = false;
    if (layer)
        done = skin::CopyRows(g, QPoint(0, 0), *layer, uncovered);
    else if (m_bMaximized)
        done = skin::ClearRows(g, uncovered);
    if (!done) {
        g.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : uncovered) {
            if (layer)
                g.drawImage(r.topLeft(), *layer, r);
            else
                g.fillRect(r, Qt::transparent);
        }
        g.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (!layer && !m_bMaximized)
            DrawSkin(g, w, h);  // no memory for the layer: drawn piece by piece
    }
    g.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Nearest-neighbour stretching: the painter's default without smooth transforms.
    g.setRenderHint(QPainter::SmoothPixmapTransform, false);
    DrawContent(g);
    m_bComposing = false;
}

const QImage* CPNGDialog::SkinLayer(int w, int h) {
    const std::array<const std::unique_ptr<QImage>*, 9> pieces = {
        &m_pSkin, &m_pTopLeft, &m_pTopRight, &m_pBottomRight, &m_pBottomLeft,
        &m_pTop, &m_pRight, &m_pBottom, &m_pLeft};
    std::array<qint64, 9> keys{};
    for (size_t i = 0; i < pieces.size(); ++i)
        keys[i] = *pieces[i] ? (*pieces[i])->cacheKey() : 0;
    if (m_skinLayer.image.size() != QSize(w, h) || m_skinLayer.pieceKeys != keys ||
        m_skinLayer.drawCenter != m_bDrawCenter || m_skinLayer.shaped != m_shaped) {
        m_skinLayer.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        m_skinLayer.pieceKeys = keys;
        m_skinLayer.drawCenter = m_bDrawCenter;
        m_skinLayer.shaped = m_shaped;
        if (m_skinLayer.image.isNull()) {
            qCWarning(lcSkin) << "no skin layer of" << QSize(w, h)
                              << "(out of memory): the skin is drawn piece by piece";
            return nullptr;
        }
        m_skinLayer.image.fill(Qt::transparent);
        QPainter g(&m_skinLayer.image);
        g.setRenderHint(QPainter::SmoothPixmapTransform, false);
        DrawSkin(g, w, h);
        g.end();
        if (m_shaped)
            MakeKeptPixelsOpaque(m_skinLayer.image);
    }
    return &m_skinLayer.image;
}

const QImage& CPNGDialog::BackBuffer() {
    // Paints on screen compose straight into the window: the image is made when asked for.
    if (!m_backBufferCurrent && !m_bComposing)
        Compose();
    return m_backBuffer;
}

void CPNGDialog::DrawSkin(QPainter& g, int w, int h) {
    if (!m_pTopLeft) {
        DrawPiece(g, m_pSkin.get(), QRect(0, 0, w, h));
        return;
    }
    const skin::NineSlice t = skin::NineSliceRects(
        QSize(w, h), QMargins(m_nMarginLeft, m_nMarginTop, m_nMarginRight, m_nMarginBottom));
    DrawPiece(g, m_pTopLeft.get(), t.topLeft);
    DrawPiece(g, m_pTopRight.get(), t.topRight);
    DrawPiece(g, m_pBottomRight.get(), t.bottomRight);
    DrawPiece(g, m_pBottomLeft.get(), t.bottomLeft);
    DrawPiece(g, m_pTop.get(), t.top);
    DrawPiece(g, m_pRight.get(), t.right);
    DrawPiece(g, m_pBottom.get(), t.bottom);
    DrawPiece(g, m_pLeft.get(), t.left);
    if (m_bDrawCenter)
        DrawPiece(g, m_pSkin.get(), t.centre);
}

void CPNGDialog::DrawPiece(QPainter& g, const QImage* piece, const QRect& target) {
    if (!piece || piece->isNull() || target.width() <= 0 || target.height() <= 0)
        return;
    if (piece->size() == target.size())
        g.drawImage(target.topLeft(), *piece);
    else
        g.drawImage(target.topLeft(),
                    piece->scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void CPNGDialog::DrawContent(QPainter&) {}

QRect CPNGDialog::OpaqueContentRect() const { return {}; }

void CPNGDialog::UpdateLayered() {
    if (m_bComposing || !Compose())
        return;
    if (!isVisible())
        return;
    // Show the image just composed at once, without composing it a second time.
    m_presentOnly = true;
    repaint();
    m_presentOnly = false;
}

void CPNGDialog::PaintAhead(QSize next) {
    if (!isVisible() || m_bComposing || next.isEmpty() || next == size())
        return;
    QImage image(next, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;  // no memory: the resize shows the old image for a moment
    m_composeSize = next;
    {
        QPainter g(&image);
        ComposeOn(g);
    }
    m_composeSize = QSize();
    m_aheadImage = std::move(image);
    repaint();
    m_aheadImage = QImage();
}

bool CPNGDialog::PaintsStraightIntoWindow() const {
    // A shaped window cannot be translucent: it is shown at once instead of fading in over
    // black.
    const int alpha = m_shaped ? 255 : m_nAlpha;
    const bool shapeCurrent = !m_shaped || (!m_shapeStale && m_shapeSize == size());
    return !m_presentOnly && alpha >= 255 && shapeCurrent && width() > 0 && height() > 0;
}

void CPNGDialog::paintEvent(QPaintEvent*) {
    if (m_bComposing)
        return;  // a paint from inside DrawContent: the image is half drawn
    if (!m_aheadImage.isNull()) {
        // Painting ahead of a resize: what lies inside the coming size is the coming image.
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_aheadImage);
        return;
    }
    const int alpha = m_shaped ? 255 : m_nAlpha;
    if (PaintsStraightIntoWindow()) {
        // Faded in and shaped: the composition goes straight into the window's backing store,
        // which saves a window-sized image and a copy of it per frame.
        QPainter p(this);
        ComposeOn(p);
        m_backBufferCurrent = false;
        return;
    }
    if (!m_presentOnly && !Compose())
        return;
    if (m_backBuffer.isNull())
        return;
    QPainter p(this);
    p.setOpacity(alpha / 255.0);
    // Fully faded in, the image replaces the window content: a copy, not a blend.
    if (alpha >= 255)
        p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, m_backBuffer);
}

void CPNGDialog::StartFadeIn() {
    if (m_bFadeStarted)
        return;
    m_bFadeStarted = true;
    m_fadeTimer->start();
    FadeStep();
}

void CPNGDialog::FadeStep() {
    if (m_nAlpha >= 255) {
        m_fadeTimer->stop();
        return;
    }
    m_nAlpha = skin::NextFadeAlpha(m_nAlpha);
    UpdateLayered();
    if (m_nAlpha >= 255)
        m_fadeTimer->stop();
}

void CPNGDialog::KeepOnScreen() {
    const QRect placed = geometry();
    const QScreen* screen = QGuiApplication::screenAt(placed.center());
    if (!screen && parentWidget())
        screen = parentWidget()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint inside = skin::KeepInside(placed, screen->availableGeometry());
    if (inside != placed.topLeft())
        move(inside);
}

void CPNGDialog::showEvent(QShowEvent* event) {
    // A popup opens beside its button, at its final size by now; near a screen edge it is
    // moved back onto the screen instead of being cut off.
    if (m_hidesOnClose && !event->spontaneous())
        KeepOnScreen();
    QWidget::showEvent(event);
    if (!m_bFadeStarted)
        StartFadeIn();
    else if (m_nAlpha < 255 && !m_fadeTimer->isActive())
        m_fadeTimer->start();  // shown again before an interrupted fade had finished
}

void CPNGDialog::hideEvent(QHideEvent* event) {
    m_fadeTimer->stop();
    m_lastMovePoint.reset();
    if (m_nSizingEdge != SizeNone)
        EndSizing();
    m_manualDrag = false;
    QWidget::hideEvent(event);
}

void CPNGDialog::closeEvent(QCloseEvent* event) {
    OnCancel();
    // Hidden either way; a window that hides on close is kept, and accepting lets the
    // application quit while it is open.
    event->accept();
}

void CPNGDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        OnCancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnOK();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CPNGDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        m_bMaximized = windowState().testFlag(Qt::WindowMaximized);
        m_shapeStale = true;  // the frame comes or goes
        update();
    }
    QWidget::changeEvent(event);
}

bool CPNGDialog::event(QEvent* event) {
    if (event->type() == QEvent::CursorChange && m_inMouseMove)
        m_cursorSetInMove = true;
    return QWidget::event(event);
}

// ---- Interaction: drag by the inner area, resize by the bands ----

void CPNGDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A window that opened under a pointer that has not moved since gets no motion before
    // the press: the move it would have seen comes first, so what lies under the pointer
    // (a list's row, a slider) takes the press.
    const QPoint point = event->position().toPoint();
    if (m_lastMovePoint != point)
        DeliverMove(Qt::NoButton, point);
    OnLButtonDown(point);
}

void CPNGDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_manualDrag && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragGrab);
    DeliverMove(event->buttons(), event->position().toPoint());
}

void CPNGDialog::DeliverMove(Qt::MouseButtons buttons, QPoint point) {
    m_lastMovePoint = point;
    // A cursor set while the move is handled lasts until a later move sets none, as the
    // system's own per-move cursor does.
    m_inMouseMove = true;
    m_cursorSetInMove = false;
    OnMouseMove(buttons, point);
    m_inMouseMove = false;
    if (!m_cursorSetInMove && !m_manualDrag && m_nSizingEdge == SizeNone &&
        testAttribute(Qt::WA_SetCursor))
        unsetCursor();
}

void CPNGDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (m_manualDrag) {
        m_manualDrag = false;
        unsetCursor();
    }
    OnLButtonUp(event->position().toPoint());
}

void CPNGDialog::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void CPNGDialog::BeginDrag(QPoint point) {
    setCursor(m_hCursorMove);
    // The window manager moves the window when it can; without one (a bare X server) the
    // window follows the held button itself.
    QWindow* handle = windowHandle();
    if (handle && handle->startSystemMove())
        return;
    m_manualDrag = true;
    m_dragGrab = point;
}

void CPNGDialog::OnLButtonDown(QPoint point) {
    const QSize size = this->size();
    const int zone = skin::ZoneAt(point, size);
    if (m_bMovable && zone == SizeNone)
        BeginDrag(point);
    if (m_bResizable && zone != SizeNone) {
        m_nSizingEdge = zone;
        const QPoint grab = skin::GrabOffsets(zone, point, size,
                                              QPoint(m_nGrabOffsetX, m_nGrabOffsetY));
        m_nGrabOffsetX = grab.x();
        m_nGrabOffsetY = grab.y();
        if (m_nSizingTimer)
            killTimer(m_nSizingTimer);
        m_nSizingTimer = startTimer(kSizingTimerMs);
    }
}

void CPNGDialog::OnMouseMove(Qt::MouseButtons buttons, QPoint point) {
    const bool leftDown = buttons.testFlag(Qt::LeftButton);
    if (!leftDown && m_nSizingEdge != SizeNone)
        EndSizing();
    if (!m_bMaximized && m_bResizable) {
        if (leftDown) {
            if (const auto shape = skin::CursorForEdge(m_nSizingEdge))
                setCursor(*shape);
        }
        if (const auto shape = skin::CursorForEdge(skin::ZoneAt(point, size())))
            setCursor(*shape);
    }
}

void CPNGDialog::OnLButtonUp(QPoint) {
    if (m_nSizingEdge != SizeNone)
        EndSizing();
}

void CPNGDialog::EndSizing() {
    if (m_nSizingTimer)
        killTimer(m_nSizingTimer);
    m_nSizingTimer = 0;
    m_nSizingEdge = SizeNone;
    setFocus();
}

void CPNGDialog::OnTimer(int timerId) {
    if (!m_bResizable || timerId != kSizingTimerId)
        return;
    const auto next = skin::ResizeStep(m_nSizingEdge, geometry(), QCursor::pos(),
                                       QPoint(m_nGrabOffsetX, m_nGrabOffsetY),
                                       QSize(m_nMinWidth, m_nMinHeight));
    if (next && *next != geometry())
        setGeometry(*next);
    if (const auto shape = skin::CursorForEdge(m_nSizingEdge))
        setCursor(*shape);
}

void CPNGDialog::SetTimer(int timerId, int intervalMs) {
    KillTimer(timerId);
    const int qtId = startTimer(intervalMs);
    if (qtId)
        m_timerIds.insert(qtId, timerId);
}

void CPNGDialog::KillTimer(int timerId) {
    for (auto it = m_timerIds.begin(); it != m_timerIds.end();) {
        if (it.value() == timerId) {
            killTimer(it.key());
            it = m_timerIds.erase(it);
        } else {
            ++it;
        }
    }
}

void CPNGDialog::timerEvent(QTimerEvent* event) {
    if (m_nSizingTimer && event->timerId() == m_nSizingTimer) {
        OnTimer(kSizingTimerId);
        return;
    }
    const auto it = m_timerIds.constFind(event->timerId());
    if (it != m_timerIds.cend()) {
        OnTimer(it.value());
        return;
    }
    QWidget::timerEvent(event);
}
