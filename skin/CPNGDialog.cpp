#include "skin/CPNGDialog.h"

#include "skin/DrawingPrimitives.h"
#include "skin/SkinGeometry.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWindow>

std::unique_ptr<QImage> LoadPngResource(int pngId) {
    QImageReader reader(QStringLiteral(":/png/%1").arg(pngId));
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    // Premultiplied pixels blend straight onto the back buffer without a conversion per frame.
    return std::make_unique<QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

CPNGDialog::CPNGDialog(int templateId, int pngId, int marginLeft, int marginTop, int marginRight,
                       int marginBottom, bool drawCenter)
    : QWidget(nullptr) {
    m_bDrawCenter = drawCenter;
    InitWindow(templateId);
    if (LoadSkin(pngId))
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
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    resize(skin::TemplateSize(templateId));
    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setInterval(10);
    connect(m_fadeTimer, &QTimer::timeout, this, &CPNGDialog::FadeStep);
}

bool CPNGDialog::LoadSkin(int pngId) {
    m_pSkin.reset();
    for (auto* piece : {&m_pTopLeft, &m_pTop, &m_pTopRight, &m_pRight, &m_pBottomRight,
                        &m_pBottom, &m_pBottomLeft, &m_pLeft})
        piece->reset();
    m_nMarginLeft = m_nMarginTop = m_nMarginRight = m_nMarginBottom = 0;
    m_pSkin = LoadPngResource(pngId);
    return m_pSkin != nullptr;
}

void CPNGDialog::SliceSkin(int left, int top, int right, int bottom) {
    m_nMarginLeft = left;
    m_nMarginTop = top;
    m_nMarginRight = right;
    m_nMarginBottom = bottom;
    if (!m_pSkin)
        return;
    const skin::NineSlice a =
        skin::NineSliceRects(m_pSkin->size(), QMargins(left, top, right, bottom));
    const auto cut = [&](const QRect& r) {
        return CutBitmapArea(*m_pSkin, r.x(), r.y(), r.width(), r.height());
    };
    m_pTopLeft = cut(a.topLeft);
    m_pTop = cut(a.top);
    m_pTopRight = cut(a.topRight);
    m_pRight = cut(a.right);
    m_pBottomRight = cut(a.bottomRight);
    m_pBottom = cut(a.bottom);
    m_pBottomLeft = cut(a.bottomLeft);
    m_pLeft = cut(a.left);
    if (m_bDrawCenter) {
        auto centre = cut(a.centre);
        // Margins that leave no centre and no corner would otherwise leave the window with no
        // skin at all; keep the whole image then, which the composition stretches instead.
        if (centre || m_pTopLeft)
            m_pSkin = std::move(centre);
    }
}

bool CPNGDialog::Create(int templateId, QWidget* parent) {
    m_templateId = templateId;
    // An owned tool window: stays above its owner and goes with it, hidden until shown.
    setParent(parent, Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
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
    m_modalResult = IDOK;
    m_modalEnded = true;
    hide();
    if (m_modalLoop)
        m_modalLoop->quit();
}

void CPNGDialog::OnCancel() {
    m_modalResult = IDCANCEL;
    m_modalEnded = true;
    hide();
    if (m_modalLoop)
        m_modalLoop->quit();
}

bool CPNGDialog::Compose() {
    if (m_bComposing)
        return false;
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0)
        return false;  // nothing to show for an empty window
    m_bComposing = true;
    if (m_backBuffer.size() != QSize(w, h))
        m_backBuffer = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    if (!m_backBuffer.isNull()) {
        QPainter g(&m_backBuffer);
        // What DrawContent covers with opaque pixels need not be cleared first.
        const QRegion clear = QRegion(0, 0, w, h).subtracted(OpaqueContentRect());
        g.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : clear)
            g.fillRect(r, Qt::transparent);
        g.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Nearest-neighbour stretching: the painter's default without smooth transforms.
        g.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (!m_bMaximized)
            DrawSkin(g, w, h);
        DrawContent(g);
    }
    m_bComposing = false;
    return !m_backBuffer.isNull();
}

void CPNGDialog::DrawSkin(QPainter& g, int w, int h) {
    if (!m_pTopLeft) {
        DrawPiece(g, 0, m_pSkin.get(), QRect(0, 0, w, h));
        return;
    }
    const skin::NineSlice t = skin::NineSliceRects(
        QSize(w, h), QMargins(m_nMarginLeft, m_nMarginTop, m_nMarginRight, m_nMarginBottom));
    DrawPiece(g, 1, m_pTopLeft.get(), t.topLeft);
    DrawPiece(g, 2, m_pTopRight.get(), t.topRight);
    DrawPiece(g, 3, m_pBottomRight.get(), t.bottomRight);
    DrawPiece(g, 4, m_pBottomLeft.get(), t.bottomLeft);
    DrawPiece(g, 5, m_pTop.get(), t.top);
    DrawPiece(g, 6, m_pRight.get(), t.right);
    DrawPiece(g, 7, m_pBottom.get(), t.bottom);
    DrawPiece(g, 8, m_pLeft.get(), t.left);
    if (m_bDrawCenter)
        DrawPiece(g, 0, m_pSkin.get(), t.centre);
}

void CPNGDialog::DrawPiece(QPainter& g, int slot, const QImage* piece, const QRect& target) {
    if (!piece || piece->isNull() || target.width() <= 0 || target.height() <= 0)
        return;
    if (piece->size() == target.size()) {
        g.drawImage(target.topLeft(), *piece);
        return;
    }
    // Stretching is the expensive part of a composition, and the window keeps its size for
    // most frames: keep the stretched copy (nearest neighbour) until something changes.
    ScaledPiece& cached = m_scaledPieces[slot];
    if (cached.sourceKey != piece->cacheKey() || cached.image.size() != target.size()) {
        cached.image = piece->scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        cached.sourceKey = piece->cacheKey();
    }
    g.drawImage(target.topLeft(), cached.image);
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

void CPNGDialog::paintEvent(QPaintEvent*) {
    if (m_bComposing)
        return;  // a paint from inside DrawContent: the image is half drawn
    if (!m_presentOnly && !Compose())
        return;
    if (m_backBuffer.isNull())
        return;
    QPainter p(this);
    p.setOpacity(m_nAlpha / 255.0);
    // Fully faded in, the image replaces the (cleared) window content: a copy, not a blend.
    if (m_nAlpha >= 255)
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

void CPNGDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_bFadeStarted)
        StartFadeIn();
    else if (m_nAlpha < 255 && !m_fadeTimer->isActive())
        m_fadeTimer->start();  // shown again before an interrupted fade had finished
}

void CPNGDialog::hideEvent(QHideEvent* event) {
    m_fadeTimer->stop();
    if (m_nSizingEdge != SizeNone)
        EndSizing();
    m_manualDrag = false;
    QWidget::hideEvent(event);
}

void CPNGDialog::closeEvent(QCloseEvent* event) {
    OnCancel();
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
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint());
    else
        QWidget::mousePressEvent(event);
}

void CPNGDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_manualDrag && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragGrab);

    // A cursor set while the move is handled lasts until a later move sets none, as the
    // system's own per-move cursor does.
    m_inMouseMove = true;
    m_cursorSetInMove = false;
    OnMouseMove(event->buttons(), event->position().toPoint());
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
