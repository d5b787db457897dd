/*
 * Keeps one application-wide answer to whether a compositing manager owns the X selection for the
 * display's screen, so skinned windows know whether transparent pixels will show. The constructor
 * reads the owner once with blocking round trips, then starts a timer whose Poll sends one owner
 * query per tick and collects its reply on a later tick without blocking. Poll and Set share the
 * X11 state (connection, atom, outstanding sequence, waiting flag) and m_compositing. Force
 * overlays a fixed value that IsCompositing reports instead. Off X11, or when the atom cannot be
 * had, m_x11 stays null, the timer never starts and compositing stays true.
 */
#include "skin/CompositorWatch.h"

#include "skin/SkinLog.h"

#include <QCoreApplication>
#include <QGuiApplication>

#if defined(VISTREL_HAVE_XCB) && QT_CONFIG(xcb)
#define VISTREL_WATCH_X11 1
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply: collect a reply without waiting
#include <cstdlib>
#endif

struct CompositorWatch::X11 {
#ifdef VISTREL_WATCH_X11
    xcb_connection_t* connection = nullptr;
    xcb_atom_t selection = XCB_NONE;
    unsigned int pending = 0;  // sequence of a request whose reply has not been read yet
    // True from sending an owner query until its reply or error is read; Poll only reads pending
    // while this is set.
    bool waiting = false;
#endif
};

namespace {

#ifdef VISTREL_WATCH_X11
// The screen number of the display name (":0.1" gives 1); 0 when it names none.
int ScreenOfDisplay() {
    const QByteArray display = qgetenv("DISPLAY");
    // The last colon is taken, so a host part with colons of its own still splits at the display
    // number: "host:10.2" gives 2, while "host:10" has no dot and gives 0.
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon + 1);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}
#endif

}  // namespace

CompositorWatch& CompositorWatch::Instance() {
    static CompositorWatch* watch = nullptr;
    if (!watch) {
        watch = new CompositorWatch;
        // Lives as long as the application.
        watch->setParent(QCoreApplication::instance());
        // The application deletes the watch through its parent; clearing the pointer here lets a
        // later Instance() build a new one instead of returning a deleted object.
        QObject::connect(watch, &QObject::destroyed, [] { watch = nullptr; });
    }
    return *watch;
}

CompositorWatch::~CompositorWatch() = default;

CompositorWatch::CompositorWatch() {
#ifdef VISTREL_WATCH_X11
    // qGuiApp is null under a plain QCoreApplication, which is treated like a non-X11 platform.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        qCDebug(lcSkin) << "platform" << QGuiApplication::platformName()
                        << "is not X11: windows keep their per-pixel transparency";
        return;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(ScreenOfDisplay());
    // One round trip each at start: the first windows are shaped right from their first show.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
        nullptr);
    if (!atom) {
        qCWarning(lcSkin) << "cannot ask the X server for" << name
                          << "; windows keep their per-pixel transparency";
        return;
    }
    // pending and waiting start at 0 and false. The atom reply is freed only after its value is
    // copied, since xcb replies belong to the caller.
    m_x11 = std::make_unique<X11>(X11{connection, atom->atom});
    free(atom);
    // If this reply fails, m_compositing keeps its default of true.
    if (xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, m_x11->selection), nullptr)) {
        m_compositing = owner->owner != XCB_NONE;
        free(owner);
    }
    qCDebug(lcSkin) << (m_compositing ? "a compositing manager runs"
                                      : "no compositing manager: skinned windows are shaped");
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &CompositorWatch::Poll);
    m_timer.start();
#endif
}

void CompositorWatch::Poll() {
#ifdef VISTREL_WATCH_X11
    X11& x = *m_x11;
    // The reply of the last tick's request, if it has come; otherwise wait for the next tick.
    if (x.waiting) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // A zero return means the reply has not arrived yet. Returning before sending a new query
        // keeps at most one query outstanding, so a reply slower than a tick only delays the next
        // one.
        if (!xcb_poll_for_reply(x.connection, x.pending, &reply, &error))
            return;
        x.waiting = false;
        if (reply)
            Set(static_cast<xcb_get_selection_owner_reply_t*>(reply)->owner != XCB_NONE);
        if (error)
            qCWarning(lcSkin) << "X error" << int(error->error_code)
                              << "asking for the compositing manager";
        free(reply);
        free(error);
    }
    // Without the flush the query could sit in xcb's output buffer until something else flushes,
    // and its reply would not come.
    x.pending = xcb_get_selection_owner(x.connection, x.selection).sequence;
    x.waiting = true;
    xcb_flush(x.connection);
#endif
}

void CompositorWatch::Set(bool compositing) {
    // Repeated reports of the same state do nothing, so the signal fires only on a change.
    if (compositing == m_compositing)
        return;
    m_compositing = compositing;
    qCDebug(lcSkin) << (compositing ? "a compositing manager started"
                                    : "the compositing manager stopped");
    // While forced, m_compositing still follows the desktop, but the signal is held back because
    // IsCompositing reports the forced value.
    if (!m_forced)
        emit compositingChanged(compositing);
}

void CompositorWatch::Force(std::optional<bool> compositing) {
    // The signal fires only when the reported value changes. With the desktop compositing,
    // Force(true) emits nothing and Force(false) emits false; a later Force(std::nullopt) then
    // emits true.
    const bool before = IsCompositing();
    m_forced = compositing;
    if (IsCompositing() != before)
        emit compositingChanged(IsCompositing());
}
