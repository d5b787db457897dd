/*
 * Puts camera frames that already lie in fd-backed shared memory straight onto the main window's
 * X11 window through MIT-SHM, bypassing Qt's painting, and can blend a premultiplied ARGB overlay
 * over them with RENDER. Present and PresentUnder both go through PresentWith. PresentWith asks
 * Available (which decides once whether the connection and server allow this), then ReadyFor
 * (window format, backlog, overlay upload), then SegmentFor (the server's mapping of the buffer),
 * and then calls Put. The nested X11 struct holds all server-side state: the per-window GC and
 * pictures, a cache of attached segments keyed by inode, and a queue of frames the server may
 * still read. A false return means the frame was not shown; Release frees what was made on the
 * server, and an event filter repaints directly shown areas when the window gets an expose.
 */
#include "mainwindow/DirectFramePresenter.h"

#include "mainwindow/MainWindowLog.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#if defined(VISTREL_HAVE_XCB_SHM) && QT_CONFIG(xcb)
// Set only with MIT-SHM headers and Qt's xcb platform built in; without it Available and
// PresentWith return false and Release does nothing.
#define VISTREL_PRESENT_X11 1
#ifdef VISTREL_HAVE_XCB_RENDER
#include <xcb/render.h>
#endif
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply, xcb_discard_reply

#include <cstdlib>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mainwindow {

namespace {

// Frames the X server may still be reading; more means it is behind, and the caller's paint
// is the better way to keep up.
constexpr size_t kMaxFramesHeld = 3;
// Mappings of memory no frame has used for this many presents go (a new size, a new camera).
constexpr uint64_t kUnusedPresentsBeforeDetach = 90;
// At most this many server mappings are kept; beyond it the least recently used is detached
// however recently it was used.
constexpr size_t kMaxSegments = 8;

}  // namespace

// Has no members when X11 presenting is not built, so the unique_ptr member exists in every build.
struct DirectFramePresenter::X11 {
#ifdef VISTREL_PRESENT_X11
    xcb_connection_t* connection = nullptr;
    // decided: Decide has run. usable: it found the connection fit; SegmentFor clears it for the
    // rest of the run when the server cannot map memory.
    bool decided = false;
    bool usable = false;

    // The window the frames go to, as the X server knows it.
    xcb_window_t xid = XCB_NONE;
    // Whether xid takes BGRx, cached so TakesBgrx's round trips happen once per window id.
    bool windowFits = false;
    // Filled by TakesBgrx. The depth goes into every shm put; the visual picks the RENDER format
    // for the window picture.
    uint8_t depth = 0;
    xcb_visualid_t visual = 0;
    // Made by FitWindow only for a window that fits; XCB_NONE otherwise.
    xcb_gcontext_t gc = XCB_NONE;

#ifdef VISTREL_HAVE_XCB_RENDER
    // RENDER, which blends the overlay over each frame at the server: decided on first use.
    bool renderDecided = false;
    xcb_render_pictformat_t argbFormat = 0;                                 // 0: no RENDER
    // Every visual RENDER reports, with its format, searched by ReadyWindowPicture.
    std::vector<std::pair<xcb_visualid_t, xcb_render_pictformat_t>> visualFormats;
    xcb_render_picture_t windowPicture = XCB_NONE;  // of `xid`
    // The overlay as the server keeps it, for `xid` (released when the window changes).
    xcb_pixmap_t overlayPixmap = XCB_NONE;
    xcb_gcontext_t overlayGc = XCB_NONE;
    xcb_render_picture_t overlayPicture = XCB_NONE;
    // Size and Overlay::version of what is in overlayPixmap; a match on both skips the upload.
    QSize overlaySize;
    quint64 overlayVersion = 0;

    bool DecideRender();
    bool ReadyWindowPicture();
    bool UploadOverlay(const Overlay& overlay);
    void ReleaseOverlay();
    void ReleaseWindowPicture();
#endif

    // An attached segment, known by the device and inode of the memory behind the fd, with the
    // presents count at its last use.
    struct Segment {
        dev_t device;
        ino_t inode;
        xcb_shm_seg_t seg;
        uint64_t lastUsed;
    };
    std::vector<Segment> segments;

    // Queued until a reply shows the server is done with the frame; the queue's length is how far
    // the server is behind.
    struct Held {
        QImage frame;
        unsigned int sequence;  // a request after the frame's puts: its reply means they are done
    };
    std::deque<Held> held;
    // Counts presents that got past ReadyFor; it is the clock for Segment::lastUsed.
    uint64_t presents = 0;

    void Decide();
    bool ConnectionIsLocal();
    bool ShmTakesFds();
    bool FitWindow(xcb_window_t window);
    void ForgetWindow();
    bool TakesBgrx(xcb_window_t window);
    bool ReadyFor(xcb_window_t window, const Overlay* overlay);
    void Put(const QImage& frame, const FrameMemory& memory, QPoint at, const QRegion& shown, xcb_shm_seg_t seg,
             const Overlay* overlay);
    bool SegmentFor(int fd, xcb_shm_seg_t& seg);
    void DropUnusedSegments();
    void ReapFinished();
    void ReleaseAll();
#endif
};

#ifdef VISTREL_PRESENT_X11

namespace {

// The last pixmap format listed for this depth decides; a depth not listed gives false.
bool FourBytesPerPixel(const xcb_setup_t* setup, uint8_t depth)
{
    bool fourBytes = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            fourBytes = it.data->bits_per_pixel == 32;
    return fourBytes;
}

// Looks the visual up across every screen and depth. The first match decides, and a visual not
// found gives false.
bool VisualIsBgrx(const xcb_setup_t* setup, xcb_visualid_t visual)
{
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
        for (auto d = xcb_screen_allowed_depths_iterator(screen.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual)
                    return v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
    return false;
}

// Whether `frame` lies in `memory` as MIT-SHM can put it unchanged.
bool SharedFrameFits(const QImage& frame, const FrameMemory& memory)
{
    const qint64 bytes = qint64(frame.bytesPerLine()) * frame.height();
    // Limits of the shm put request: the line pitch in pixels and the height go in 16-bit fields,
    // the offset in a 32-bit one. The pitch stands in for the image width, and the frame must end
    // inside the memory.
    return memory.fd >= 0 && frame.format() == QImage::Format_RGB32 && frame.bytesPerLine() % 4 == 0 &&
           frame.bytesPerLine() / 4 <= 0xFFFF && frame.height() <= 0xFFFF && memory.offset >= 0 &&
           memory.offset <= 0xFFFFFFFFLL && memory.offset + bytes <= memory.size;
}

}  // namespace

void DirectFramePresenter::X11::Decide()
{
    // Set first, so any early return leaves usable false and Decide is not run again.
    decided = true;
    // Null before a QGuiApplication exists; nativeInterface gives null on platforms other than
    // X11.
    auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    connection = native ? native->connection() : nullptr;
    if (!connection) {
        qCInfo(lcMainWindow) << "frames are painted into the window: the platform"
                             << QGuiApplication::platformName() << "is not X11";
        return;
    }
    if (!ConnectionIsLocal() || !ShmTakesFds())
        return;
    // Pixels are handed over exactly as they lie in memory, in LSB-first order, which a big-endian
    // server would read with the channels reversed.
    if (xcb_get_setup(connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        qCInfo(lcMainWindow) << "frames are painted into the window: the X server wants big-endian images";
        return;
    }
    usable = true;
    qCInfo(lcMainWindow) << "frames go from shared memory straight to the X server";
}

// Memory is handed over as an fd, which only a local (Unix socket) connection can carry: xcb
// would close a TCP connection (ssh -X) that was asked to.
bool DirectFramePresenter::X11::ConnectionIsLocal()
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    // An AF_UNIX socket name on xcb's own fd is the test for a local connection; a failed
    // getsockname counts as not local.
    if (getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.ss_family != AF_UNIX) {
        qCInfo(lcMainWindow) << "frames are painted into the window: the X server is not on a local socket";
        return false;
    }
    return true;
}

// MIT-SHM 1.2 or later: the server maps memory it is handed as an fd.
bool DirectFramePresenter::X11::ShmTakesFds()
{
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!shm || !shm->present) {
        qCInfo(lcMainWindow) << "frames are painted into the window: the X server has no MIT-SHM";
        return false;
    }
    // A blocking round trip, done once. xcb replies are released with free, and a missing reply
    // counts as too old.
    xcb_shm_query_version_reply_t* version =
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    const bool passesFds = version && (version->major_version > 1 ||
                                       (version->major_version == 1 && version->minor_version >= 2));
    if (!passesFds)
        qCInfo(lcMainWindow) << "frames are painted into the window: the X server's MIT-SHM"
                             << (version ? QString("%1.%2").arg(version->major_version).arg(version->minor_version)
                                         : QString("(no answer)"))
                             << "cannot map memory it is handed";
    free(version);
    return passesFds;
}

// Whether BGRx frames can be put on this window unchanged (asked once per window).
bool DirectFramePresenter::X11::FitWindow(xcb_window_t window)
{
    // The same id returns the earlier answer, a negative one included, without asking the server
    // again.
    if (window == xid)
        return windowFits;
    // Frees the old window's GC and RENDER objects before switching; an unfit new window leaves gc
    // at XCB_NONE.
    ForgetWindow();
    xid = window;
    windowFits = TakesBgrx(window);
    if (!windowFits)
        return false;
    gc = xcb_generate_id(connection);
    const uint32_t noExposures = 0;
    // Created on the window so it matches its depth, with graphics exposures off.
    xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    return true;
}

// What the server keeps for the window frames went to before.
void DirectFramePresenter::X11::ForgetWindow()
{
    if (gc != XCB_NONE)
        xcb_free_gc(connection, gc);
    gc = XCB_NONE;
#ifdef VISTREL_HAVE_XCB_RENDER
    ReleaseOverlay();
    ReleaseWindowPicture();
#endif
}

// 32 bits per pixel, red in bits 16-23, green 8-15, blue 0-7 (depth 24, or 32 with the alpha
// byte the converter sets to 255). Notes the window's depth and visual.
bool DirectFramePresenter::X11::TakesBgrx(xcb_window_t window)
{
    // Two blocking round trips. Both replies are needed, and either missing counts as a window the
    // server does not know.
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool known = geometry && attributes;
    if (known) {
        depth = geometry->depth;
        visual = attributes->visual;
    }
    free(geometry);
    free(attributes);
    if (!known) {
        qCInfo(lcMainWindow) << "frames are painted into the window: the X server does not know window" << window;
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // The depth's pixmap format must be 32 bits per pixel, the visual's masks the BGRx layout, and
    // the depth 24 or 32.
    if (!FourBytesPerPixel(setup, depth) || !VisualIsBgrx(setup, visual) || (depth != 24 && depth != 32)) {
        qCInfo(lcMainWindow) << "frames are painted into the window: its visual (depth" << depth
                             << ") does not take BGRx pixels";
        return false;
    }
    return true;
}

// The X server's mapping of the memory behind `fd`, made on first use. Memory is known by
// its inode: the pool's few buffers come round again and again.
bool DirectFramePresenter::X11::SegmentFor(int fd, xcb_shm_seg_t& seg)
{
    struct stat status {};
    // A failed fstat refuses this frame only; usable stays as it was.
    if (fstat(fd, &status) != 0)
        return false;
    // Matched by device and inode rather than fd number, so the same memory is found whichever fd
    // it arrives under; a hit refreshes lastUsed.
    for (Segment& s : segments)
        if (s.device == status.st_dev && s.inode == status.st_ino) {
            s.lastUsed = presents;
            seg = s.seg;
            return true;
        }
    // The caller's fd stays open. The duplicate, close-on-exec so a child process does not inherit
    // it, is the one handed to xcb.
    const int handed = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // xcb closes the fd it sends
    if (handed < 0)
        return false;
    seg = xcb_generate_id(connection);
    // Attached read-only (the 1) and checked: a blocking round trip, but only for memory not seen
    // before.
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, seg, handed, 1));
    if (error) {
        qCWarning(lcMainWindow) << "frames are painted into the window from now on: the X server cannot map"
                                << "the frame memory (X error" << error->error_code << ")";
        free(error);
        // A failed attach turns direct presenting off for the rest of the run, since Available
        // then returns false.
        usable = false;
        return false;
    }
    // A new entry starts at the current presents count, so the DropUnusedSegments call right after
    // does not drop it for age.
    segments.push_back({status.st_dev, status.st_ino, seg, presents});
    return true;
}

void DirectFramePresenter::X11::DropUnusedSegments()
{
    // Repeatedly finds the least recently used segment and stops once it is younger than
    // kUnusedPresentsBeforeDetach and at most kMaxSegments remain. With 9 segments the oldest goes
    // even if used 5 presents ago; with 3, one last used 100 presents ago goes.
    while (!segments.empty()) {
        auto oldest = segments.begin();
        for (auto it = segments.begin(); it != segments.end(); ++it)
            if (it->lastUsed < oldest->lastUsed)
                oldest = it;
        if (presents - oldest->lastUsed < kUnusedPresentsBeforeDetach && segments.size() <= kMaxSegments)
            return;
        xcb_shm_detach(connection, oldest->seg);
        segments.erase(oldest);
    }
}

void DirectFramePresenter::X11::ReapFinished()
{
    // Replies come in request order, so only the front is polled. The first frame without a reply
    // ends the loop, and it and every later frame stay held.
    while (!held.empty()) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(connection, held.front().sequence, &reply, &error))
            return;
        // A reply or an error to the marker request both mean the puts before it are done; both
        // are freed and the frame dropped.
        free(reply);
        free(error);
        held.pop_front();
    }
}

#ifdef VISTREL_HAVE_XCB_RENDER
bool DirectFramePresenter::X11::DecideRender()
{
    // Decided once per X11 object. A server without RENDER or without the ARGB format answers
    // false from then on.
    if (renderDecided)
        return argbFormat != 0;
    renderDecided = true;
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(connection, &xcb_render_id);
    xcb_render_query_pict_formats_reply_t* reply =
        render && render->present
        ? xcb_render_query_pict_formats_reply(connection, xcb_render_query_pict_formats(connection), nullptr)
        : nullptr;
    if (!reply) {
        qCInfo(lcMainWindow) << "the band over the picture is painted: the X server has no RENDER";
        return false;
    }
    const xcb_render_pictforminfo_t* formats = xcb_render_query_pict_formats_formats(reply);
    for (int i = 0; i < xcb_render_query_pict_formats_formats_length(reply); ++i) {
        const xcb_render_pictforminfo_t& f = formats[i];
        // 32-bit direct format with 8 bits per channel, alpha on top and red, green, blue below
        // it; the last match is kept.
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_mask == 0xFF &&
            f.direct.alpha_shift == 24 && f.direct.red_mask == 0xFF && f.direct.red_shift == 16 &&
            f.direct.green_mask == 0xFF && f.direct.green_shift == 8 && f.direct.blue_mask == 0xFF &&
            f.direct.blue_shift == 0)
            argbFormat = f.id;
    }
    // The reply owns this data, so every visual's format is copied out before the reply is freed.
    for (auto screen = xcb_render_query_pict_formats_screens_iterator(reply); screen.rem;
         xcb_render_pictscreen_next(&screen))
        for (auto d = xcb_render_pictscreen_depths_iterator(screen.data); d.rem; xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                visualFormats.emplace_back(v.data->visual, v.data->format);
    free(reply);
    if (!argbFormat)
        qCInfo(lcMainWindow) << "the band over the picture is painted: the X server's RENDER has no ARGB format";
    return argbFormat != 0;
}

bool DirectFramePresenter::X11::ReadyWindowPicture()
{
    // Made once per window; ForgetWindow releases it when the window changes.
    if (windowPicture != XCB_NONE)
        return true;
    xcb_render_pictformat_t format = 0;
    // The last match wins; a visual RENDER does not list means no overlay on this window.
    for (const auto& [v, f] : visualFormats)
        if (v == visual)
            format = f;
    if (!format)
        return false;
    const xcb_render_picture_t picture = xcb_generate_id(connection);
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_render_create_picture_checked(connection, picture, xid, format, 0, nullptr));
    if (error) {
        free(error);
        return false;
    }
    windowPicture = picture;
    return true;
}

// Hands the server the overlay's pixels where they changed: the rectangles of its region, at
// most one request's worth of rows at a time.
bool DirectFramePresenter::X11::UploadOverlay(const Overlay& overlay)
{
    const QImage& image = *overlay.image;
    // An unchanged overlay of the same size needs nothing sent.
    if (overlayPixmap != XCB_NONE && overlaySize == image.size() && overlayVersion == overlay.version)
        return true;
    // A new depth-32 pixmap only on first use or a size change, with its own GC and an ARGB
    // picture to composite from. PresentUnder has already refused sides over 0x7FFF, so the 16-bit
    // casts keep the size.
    if (overlayPixmap == XCB_NONE || overlaySize != image.size()) {
        ReleaseOverlay();
        overlayPixmap = xcb_generate_id(connection);
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_create_pixmap_checked(connection, 32, overlayPixmap, xid, uint16_t(image.width()),
                                                  uint16_t(image.height())));
        if (error) {
            free(error);
            overlayPixmap = XCB_NONE;
            return false;
        }
        overlayGc = xcb_generate_id(connection);
        xcb_create_gc(connection, overlayGc, overlayPixmap, 0, nullptr);
        overlayPicture = xcb_generate_id(connection);
        xcb_render_create_picture(connection, overlayPicture, overlayPixmap, argbFormat, 0, nullptr);
        overlaySize = image.size();
    }
    // The maximum request length is in 4-byte units, and 64 bytes are left for the request's
    // header. With 65535 units (262076 bytes usable) and 5120-byte rows, 51 rows go per request.
    const uint64_t maxBytes = uint64_t(xcb_get_maximum_request_length(connection)) * 4 - 64;
    // Only the region marked as changed, clipped to the image, is sent.
    for (const QRect& r : overlay.region & image.rect()) {
        // The part starts at its own row 0, so constScanLine(y) points at a run of rows that goes
        // into one request as it lies.
        const QImage part = image.copy(r);  // its rows one after another
        const uint32_t rowBytes = uint32_t(part.bytesPerLine());
        // At least one row per request, even when a single row is over the limit.
        const int rowsAtOnce = std::max<int>(1, int(maxBytes / rowBytes));
        for (int y = 0; y < part.height(); y += rowsAtOnce) {
            const int rows = std::min(rowsAtOnce, part.height() - y);
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, overlayPixmap, overlayGc, uint16_t(part.width()),
                          uint16_t(rows), int16_t(r.x()), int16_t(r.y() + y), 0, 32, rowBytes * uint32_t(rows),
                          part.constScanLine(y));
        }
    }
    // Recorded only after all puts are queued; an earlier failure returns false with the old
    // version kept.
    overlayVersion = overlay.version;
    return true;
}

void DirectFramePresenter::X11::ReleaseWindowPicture()
{
    if (windowPicture != XCB_NONE)
        xcb_render_free_picture(connection, windowPicture);
    windowPicture = XCB_NONE;
}

void DirectFramePresenter::X11::ReleaseOverlay()
{
    if (overlayPicture != XCB_NONE)
        xcb_render_free_picture(connection, overlayPicture);
    if (overlayGc != XCB_NONE)
        xcb_free_gc(connection, overlayGc);
    if (overlayPixmap != XCB_NONE)
        xcb_free_pixmap(connection, overlayPixmap);
    // Clearing the size and version makes the next UploadOverlay build a new pixmap.
    overlayPicture = overlayGc = overlayPixmap = XCB_NONE;
    overlaySize = QSize();
    overlayVersion = 0;
}
#endif

void DirectFramePresenter::X11::ReleaseAll()
{
    // With no connection, or nothing ever made on the server, there are no calls and no flush.
    if (!connection || (held.empty() && segments.empty() && gc == XCB_NONE))
        return;
#ifdef VISTREL_HAVE_XCB_RENDER
    ReleaseOverlay();
    ReleaseWindowPicture();
#endif
    // Pending replies are discarded so xcb does not keep them, and the held frames are let go at
    // once.
    for (const Held& h : held)
        xcb_discard_reply(connection, h.sequence);
    held.clear();
    for (const Segment& s : segments)
        xcb_shm_detach(connection, s.seg);
    segments.clear();
    if (gc != XCB_NONE)
        xcb_free_gc(connection, gc);
    gc = XCB_NONE;
    // Clearing xid makes the next FitWindow ask the server about the window afresh.
    xid = XCB_NONE;
    // Flushed so the frees and detaches reach the server now rather than with a later request.
    xcb_flush(connection);
}

// The server is not behind, and the window (and for an overlay, RENDER) takes frames.
bool DirectFramePresenter::X11::ReadyFor(xcb_window_t window, const Overlay* overlay)
{
    // Finished frames are reaped first, so a server that has caught up frees room in the queue.
    ReapFinished();
    // kMaxFramesHeld frames in flight means the server is behind; false returns this frame to the
    // caller.
    if (held.size() >= kMaxFramesHeld || !FitWindow(window))
        return false;
#ifdef VISTREL_HAVE_XCB_RENDER
    // With an overlay, RENDER must be usable, the window must have a picture and the overlay must
    // be on the server. Any failure refuses the frame rather than showing it without the overlay.
    if (overlay && !(DecideRender() && ReadyWindowPicture() && UploadOverlay(*overlay)))
        return false;
#else
    Q_UNUSED(overlay);
#endif
    return true;
}

// Puts the `shown` part of `frame` (in the memory mapped as `seg`) on the window at `at`, the
// overlay blended over it; the frame is held until the server has read it.
void DirectFramePresenter::X11::Put(const QImage& frame, const FrameMemory& memory, QPoint at, const QRegion& shown,
                                    xcb_shm_seg_t seg, const Overlay* overlay)
{
    // One shm put per rectangle of the shown region. The source offset is the rectangle's position
    // relative to the frame at `at`, and the 0 asks for no completion event.
    for (const QRect& r : shown) {
        xcb_shm_put_image(connection, xid, gc, uint16_t(frame.bytesPerLine() / 4), uint16_t(frame.height()),
                          uint16_t(r.x() - at.x()), uint16_t(r.y() - at.y()), uint16_t(r.width()),
                          uint16_t(r.height()), int16_t(r.x()), int16_t(r.y()), depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          seg, uint32_t(memory.offset));
    }
#ifdef VISTREL_HAVE_XCB_RENDER
    // Composited with OVER only where the overlay is marked and the frame was put. The overlay's
    // coordinates are used as window coordinates, so source and destination positions are the
    // same.
    if (overlay)
        for (const QRect& r : overlay->region & shown)
            xcb_render_composite(connection, XCB_RENDER_PICT_OP_OVER, overlayPicture, XCB_NONE, windowPicture,
                                 int16_t(r.x()), int16_t(r.y()), 0, 0, int16_t(r.x()), int16_t(r.y()),
                                 uint16_t(r.width()), uint16_t(r.height()));
#else
    Q_UNUSED(overlay);
#endif
    // The reply to this request is never read here; ReapFinished polls for it by its sequence
    // number.
    held.push_back({frame, xcb_get_input_focus(connection).sequence});
    // Flushed so the puts go out now and not whenever xcb's buffer is next flushed.
    xcb_flush(connection);
}

#endif  // VISTREL_PRESENT_X11

// The window is only referenced, so it must outlive the presenter.
DirectFramePresenter::DirectFramePresenter(QWidget& window) : x11(std::make_unique<X11>()), window(window) {}

DirectFramePresenter::~DirectFramePresenter()
{
    Release();
}

bool DirectFramePresenter::Available()
{
#ifdef VISTREL_PRESENT_X11
    // Decided lazily, on the first call that needs it.
    if (!x11->decided)
        x11->Decide();
    return x11->usable;
#else
    return false;
#endif
}

bool DirectFramePresenter::Present(const QImage& frame, const FrameMemory& memory, QPoint at,
                                   const QRegion& region)
{
    return PresentWith(frame, memory, at, region, nullptr);
}

bool DirectFramePresenter::PresentUnder(const QImage& frame, const FrameMemory& memory, QPoint at,
                                        const QRegion& region, const Overlay& overlay)
{
#ifdef VISTREL_HAVE_XCB_RENDER
    constexpr bool kBlendsOverlays = true;
#else
    constexpr bool kBlendsOverlays = false;
#endif
    // Refused before any server work when overlay blending is not built in, there is no image, the
    // image is not premultiplied ARGB32 (the layout of the server's ARGB format), or a side is
    // over 0x7FFF, beyond composite's signed 16-bit coordinates.
    if (!kBlendsOverlays || !overlay.image || overlay.image->format() != QImage::Format_ARGB32_Premultiplied ||
        overlay.image->width() > 0x7FFF || overlay.image->height() > 0x7FFF)
        return false;
    return PresentWith(frame, memory, at, region, &overlay);
}

bool DirectFramePresenter::PresentWith(const QImage& frame, const FrameMemory& memory, QPoint at,
                                       const QRegion& region, const Overlay* overlay)
{
#ifdef VISTREL_PRESENT_X11
    // These checks need no server traffic beyond Available's one-time decision.
    if (!Available() || !SharedFrameFits(frame, memory))
        return false;
    QWindow* handle = window.windowHandle();
    // An unexposed window shows nothing, and at any pixel ratio other than 1 frame pixels are not
    // window pixels, so both are left to the caller's paint.
    if (!handle || !handle->isExposed() || window.devicePixelRatioF() != 1.0)
        return false;
    X11& x = *x11;
    // A refusal here happens before presents is counted.
    if (!x.ReadyFor(xcb_window_t(window.winId()), overlay))
        return false;
    // Counted before SegmentFor, so the buffer used now gets the newest lastUsed.
    ++x.presents;
    xcb_shm_seg_t seg = 0;
    if (!x.SegmentFor(memory.fd, seg))
        return false;
    // Aging runs after the lookup, so the segment just used is not the one dropped for age.
    x.DropUnusedSegments();
    // The filter follows the window handle, moving from the old one when it changes.
    if (watchedWindow != handle) {
        if (watchedWindow)
            watchedWindow->removeEventFilter(this);
        watchedWindow = handle;
        handle->installEventFilter(this);
    }
    // Only the part of the region the frame covers at `at` is put. A region of (0, 0, 800, 600)
    // with a 640 x 480 frame at (15, 15) gives (15, 15, 640, 480).
    const QRegion shown = region & QRect(at, frame.size());
    x.Put(frame, memory, at, shown, seg, overlay);
    // Accumulated until an expose, since Qt's backing store has none of these pixels.
    shownDirectly |= shown;
    return true;
#else
    Q_UNUSED(frame);
    Q_UNUSED(memory);
    Q_UNUSED(at);
    Q_UNUSED(region);
    Q_UNUSED(overlay);
    return false;
#endif
}

void DirectFramePresenter::Release()
{
#ifdef VISTREL_PRESENT_X11
    x11->ReleaseAll();
#endif
}

bool DirectFramePresenter::eventFilter(QObject* watched, QEvent* event)
{
    // Qt answers an expose from its backing store, which is behind where frames went out
    // directly: have that area painted afresh before it is flushed.
    if (watched == watchedWindow && event->type() == QEvent::Expose && !shownDirectly.isEmpty()) {
        window.update(shownDirectly);
        // Cleared once the repaint is scheduled, so a later expose covers only what went out
        // directly since then.
        shownDirectly = QRegion();
    }
    // The event is never consumed; Qt still handles the expose.
    return QObject::eventFilter(watched, event);
}

}  // namespace mainwindow
