#pragma once
// Puts preview frames on the main window straight from their shared memory.
// The preview's converter writes each frame into memory the X server can map (MIT-SHM with
// fd passing); the X server then copies the picture into the window itself, as a video sink
// would, and the frame is never copied into the window's backing store. What is drawn over the
// picture (band, buttons, clock) is either kept by the X server as one transparent picture and
// blended over each frame there (RENDER), so nothing is painted for a frame, or, without
// RENDER, still goes through a normal paint.
//
// The backing store keeps an older frame where frames went out directly, so when the window
// system asks for the window again (an expose), the presenter has that area repainted first.
// Without X11, MIT-SHM 1.2, a 32-bit little-endian window visual or shared frame memory,
// Present answers false and the caller paints the frame as usual.

#include "capture/session/PreviewHost.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRegion>

#include <memory>

class QWidget;
class QWindow;

namespace mainwindow {

class DirectFramePresenter : public QObject {
public:
    explicit DirectFramePresenter(QWidget& window);
    ~DirectFramePresenter() override;

    // Shows `region` (window coordinates) of `frame`, whose top-left pixel goes to `at`, from
    // the frame's shared memory. The frame is kept until the X server has read it. False:
    // nothing was shown and the caller paints the region itself.
    bool Present(const QImage& frame, const FrameMemory& memory, QPoint at, const QRegion& region);

    // What is drawn over the picture, as one picture: premultiplied ARGB of the window's size,
    // transparent outside `region`; `version` changes whenever its pixels do.
    struct Overlay {
        const QImage* image = nullptr;
        QRegion region;
        quint64 version = 0;
    };
    // As Present, and `overlay` blended over the frame by the X server, which keeps the overlay
    // until its version changes. False: nothing was shown (as Present, or the X server has no
    // RENDER), and the caller presents without the overlay or paints.
    bool PresentUnder(const QImage& frame, const FrameMemory& memory, QPoint at, const QRegion& region,
                      const Overlay& overlay);

    // Lets go of the frames held and of the X server's mappings (the camera stopped, the
    // window closes).
    void Release();

    // Whether frames can go out directly at all on this display (decided on first use).
    bool Available();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool PresentWith(const QImage& frame, const FrameMemory& memory, QPoint at, const QRegion& region,
                     const Overlay* overlay);

    struct X11;
    std::unique_ptr<X11> x11;
    QWidget& window;
    QPointer<QWindow> watchedWindow;
    QRegion shownDirectly;  // where the backing store lags behind the screen
};

}  // namespace mainwindow
