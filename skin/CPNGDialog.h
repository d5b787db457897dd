#pragma once
// Base of every window of the program: a frameless, translucent top-level window whose look
// is a nine-slice PNG skin. Every update recomposes the whole window image off-screen (skin
// frame, then DrawContent) into a window-sized ARGB back buffer, shown with the fade alpha.

#include <QCursor>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QEventLoop;
class QPainter;
class QTimer;

// Edge or corner being dragged, numbered clockwise from the top-left corner.
enum SizingEdge : int {
    SizeNone = 0,
    SizeTopLeft = 1,
    SizeTop = 2,
    SizeTopRight = 3,
    SizeRight = 4,
    SizeBottomRight = 5,
    SizeBottom = 6,
    SizeBottomLeft = 7,
    SizeLeft = 8,
};

inline constexpr int kEdgeBand = 15;
inline constexpr int kSizingTimerId = 1;
inline constexpr int kSizingTimerMs = 50;

// Dialog results of DoModal.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// A new image of the PNG resource with this id, owned by the caller; null when missing or broken.
std::unique_ptr<QImage> LoadPngResource(int pngId);

class CPNGDialog : public QWidget {
    Q_OBJECT
public:
    // A skinned window sliced with the four margins; drawCenter stretches the skin's centre
    // into the inner area.
    CPNGDialog(int templateId, int pngId, int marginLeft, int marginTop, int marginRight,
               int marginBottom, bool drawCenter);
    // The About window's base: template 130, PNG 140 stretched whole, not resizable.
    CPNGDialog();
    ~CPNGDialog() override;

    // What became of the window's skin: loaded and cut to its margins whole, or why not. The
    // window then draws what it has: no frame without an image, only the pieces that fit.
    enum class SkinOutcome { Whole, ImageMissing, ImageUnreadable, MarginsDoNotFit };
    // Loads the PNG resource as the skin, dropping the old one and its pieces: Whole, or why the
    // window now has no skin.
    SkinOutcome LoadSkin(int pngId);
    // Cuts the skin into its nine pieces: Whole, MarginsDoNotFit (the pieces that do not fit are
    // not drawn), or the outcome of the load when there is no skin to cut.
    SkinOutcome SliceSkin(int left, int top, int right, int bottom);
    // The outcome of the last LoadSkin or SliceSkin, the constructor's included.
    SkinOutcome Skin() const { return m_skinOutcome; }

    // Creates the window hidden, owned by parent (popups and the About window).
    bool Create(int templateId, QWidget* parent);
    // Creates and shows the window and runs it modally until OnOK/OnCancel; IDOK or IDCANCEL.
    int DoModal();

    virtual bool OnInitDialog();
    // End the modal loop with IDOK / IDCANCEL; in a window that hides on close they call
    // ClosePanel instead.
    virtual void OnOK();
    virtual void OnCancel();

    // Popups and the About window live as long as the main window: Enter, Escape and closing
    // only hide them, through ClosePanel.
    void SetHidesOnClose(bool hides) { m_hidesOnClose = hides; }
    bool HidesOnClose() const { return m_hidesOnClose; }
    // How a window that hides on close hides itself; the base simply hides it.
    virtual void ClosePanel();
    // Places the window at this screen rectangle and shows it on top, hiding it first when it
    // is open so that it opens afresh.
    void OpenAt(const QRect& geometry);

    // Composes the whole window image and puts it on screen.
    void UpdateLayered();
    // Puts on screen now the image composed for the size the window is about to take: the X
    // server keeps a resized window's old content at its top left until the next paint, which
    // would show the old image cut off at the new size (and without its right and bottom
    // border) for a moment. Call it just before the resize.
    void PaintAhead(QSize next);
    // The window image as the last composition made it (window-sized, ARGB32 premultiplied);
    // composed afresh when the last paint went straight to the screen.
    const QImage& BackBuffer();

    // Without a compositing manager the desktop cannot show per-pixel transparency: the window
    // then takes the shape of its image's opaque pixels (see ShapeMask.h), rebuilt from the next
    // composition whenever the size or the skin changes. A subclass whose content can change
    // which pixels are opaque (not just their colours) calls InvalidateShape after such a
    // change; content drawn inside an opaque skin never needs to.
    bool IsShaped() const { return m_shaped; }
    // Whether paints go straight into the window: faded in (or shaped) with a current shape.
    // Only then does the window show exactly what DrawContent draws.
    bool PaintsStraightIntoWindow() const;
    void InvalidateShape();

    // Skin interaction (drag by the inner area, resize by the 15-pixel bands). Subclasses call
    // these after their own handling, as the window's event handlers do by default.
    virtual void OnLButtonDown(QPoint point);
    virtual void OnMouseMove(Qt::MouseButtons buttons, QPoint point);
    virtual void OnLButtonUp(QPoint point);
    virtual void OnTimer(int timerId);

    int TemplateId() const { return m_templateId; }

    // Window timers under the program's own ids: OnTimer receives the id given here.
    // Id 1 (kSizingTimerId) belongs to the base.
    void SetTimer(int timerId, int intervalMs);
    void KillTimer(int timerId);

protected:
    // Paint hook: draws the window's whole content on the back buffer, after the skin frame.
    // The content is drawn for ComposeSize().
    virtual void DrawContent(QPainter& g);
    // The size being composed: the window's, or the coming one during PaintAhead.
    QSize ComposeSize() const { return m_composeSize.isValid() ? m_composeSize : size(); }
    // An area DrawContent paints completely with opaque pixels in this composition (empty:
    // none); the composition leaves it uncleared.
    virtual QRect OpaqueContentRect() const;

    // Qt event plumbing; subclasses that override these call the base.
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A double click is no second press: the base handles none.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

    // Starts the 13-step fade-in (alpha 20, 40, ... 240, 255, one step every 10 ms) unless it
    // has already been started for this show.
    void StartFadeIn();
    // Hides the window; with fadeInAgain its next show fades in from invisible once more.
    void HideWindow(bool fadeInAgain);
    // Moves the window as little as needed to lie wholly inside its screen's available area.
    void KeepOnScreen();

public:
    std::unique_ptr<QImage> m_pSkin;
    int m_nMarginLeft = 0;
    int m_nMarginTop = 0;
    int m_nMarginRight = 0;
    int m_nMarginBottom = 0;
    std::unique_ptr<QImage> m_pTopLeft, m_pTop, m_pTopRight, m_pRight, m_pBottomRight, m_pBottom,
        m_pBottomLeft, m_pLeft;
    bool m_bDrawCenter = true;
    bool m_bMovable = true;
    bool m_bResizable = true;
    bool m_bMaximized = false;
    int m_nGrabOffsetX = 0;
    int m_nGrabOffsetY = 0;
    int m_nSizingEdge = SizeNone;
    int m_nSizingTimer = 0;
    int m_nMinWidth = 300;
    int m_nMinHeight = 200;
    int m_nAlpha = 0;           // whole-window alpha applied when the image is shown, 0..255
    bool m_bComposing = false;  // a composition is in progress (re-entrancy guard)
    bool m_bFadeStarted = false;

    // Cursors: the hand shown while dragging (and by subclasses over their buttons) and the
    // four sizing arrows. A cursor set while a mouse move is handled lasts until the next
    // move that sets none.
    QCursor m_hCursorMove{Qt::PointingHandCursor};
    QCursor m_hCursorSizeNS{Qt::SizeVerCursor};
    QCursor m_hCursorSizeWE{Qt::SizeHorCursor};
    QCursor m_hCursorSizeNESW{Qt::SizeBDiagCursor};
    QCursor m_hCursorSizeNWSE{Qt::SizeFDiagCursor};

private:
    // Composes skin frame and content into the back buffer; false when nothing was composed.
    bool Compose();
    // Draws the whole window image (cleared, skin frame, DrawContent) with this painter.
    void ComposeOn(QPainter& g);
    // Translucent windows show per-pixel alpha under a compositor; otherwise the window is
    // opaque and shaped.
    void UseTranslucentWindow(bool translucent);
    void DrawSkin(QPainter& g, int width, int height);
    // Draws a piece stretched to the target (nearest neighbour).
    static void DrawPiece(QPainter& g, const QImage* piece, const QRect& target);
    // The skin frame alone at this window size on a transparent image, drawn again only when
    // the size or a piece changes: a composition copies it instead of stretching the pieces
    // for every camera frame. Null when there is no memory for it.
    const QImage* SkinLayer(int width, int height);
    void FadeStep();
    void EndSizing();
    void FollowCompositing(bool compositing);
    // Rebuilds the window's shape from the back buffer when it is out of date.
    void UpdateShape();
    void BeginDrag(QPoint point);
    void InitWindow(int templateId);


    int m_templateId = 0;
    SkinOutcome m_skinOutcome = SkinOutcome::ImageMissing;  // written by LoadSkin and SliceSkin only
    QImage m_backBuffer;
    bool m_backBufferCurrent = false;  // m_backBuffer holds the last composition
    QPointer<QEventLoop> m_modalLoop;
    int m_modalResult = IDCANCEL;
    QTimer* m_fadeTimer = nullptr;
    bool m_created = false;
    bool m_modalEnded = false;
    bool m_hidesOnClose = false;
    bool m_shaped = false;           // no compositor: the window is shaped by its alpha
    bool m_shapeStale = true;        // the shape must be rebuilt from the next composition
    QSize m_shapeSize;               // window size the current shape was built for
    bool m_presentOnly = false;      // the next paint shows the image just composed
    QSize m_composeSize;             // while painting ahead: the coming size
    QImage m_aheadImage;             // while painting ahead: the image for the coming size
    bool m_manualDrag = false;       // moving the window ourselves (no window manager move)
    QPoint m_dragGrab;
    bool m_inMouseMove = false;
    bool m_cursorSetInMove = false;
    std::optional<QPoint> m_lastMovePoint;   // where the last move since the window showed was
    void DeliverMove(Qt::MouseButtons buttons, QPoint point);
    QMap<int, int> m_timerIds;       // Qt timer id -> program timer id
    struct {
        std::array<qint64, 9> pieceKeys{};
        bool drawCenter = true;
        bool shaped = false;
        QImage image;
    } m_skinLayer;
};
