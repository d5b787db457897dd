#pragma once
// Stands in for a compositing manager on the X server named by DISPLAY: it owns the selection
// _NET_WM_CM_S<screen> as long as it lives, on a connection of its own, which is all a program
// can see of a compositor. Also sets the root window's colour, so screenshots tell the desktop
// apart from black.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace xtest {

// A connection to the X server of DISPLAY; closed when it goes.
class XConnection {
public:
    XConnection() : m_connection(xcb_connect(nullptr, &m_screenNumber)) {}
    ~XConnection() { xcb_disconnect(m_connection); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool Ok() const { return m_connection && !xcb_connection_has_error(m_connection); }
    xcb_connection_t* Get() const { return m_connection; }
    int ScreenNumber() const { return m_screenNumber; }
    xcb_screen_t* Screen() const {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < m_screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        return it.data;
    }
    xcb_atom_t Atom(const std::string& name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.c_str()),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        free(reply);
        return atom;
    }
    xcb_window_t Owner(xcb_atom_t selection) const {
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
        const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
        free(reply);
        return owner;
    }

private:
    int m_screenNumber = 0;
    xcb_connection_t* m_connection;
};

class FakeCompositor {
public:
    FakeCompositor() {
        if (!m_x.Ok())
            return;
        m_selection = m_x.Atom("_NET_WM_CM_S" + std::to_string(m_x.ScreenNumber()));
        const xcb_window_t window = xcb_generate_id(m_x.Get());
        xcb_create_window(m_x.Get(), XCB_COPY_FROM_PARENT, window, m_x.Screen()->root, 0, 0, 1, 1,
                          0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(m_x.Get(), window, m_selection, XCB_CURRENT_TIME);
        m_owns = m_x.Owner(m_selection) == window;
    }
    // The selection goes with the connection.
    bool Owns() const { return m_owns; }

private:
    XConnection m_x;
    xcb_atom_t m_selection = XCB_NONE;
    bool m_owns = false;
};

// True when some client owns the compositing manager's selection.
inline bool CompositorRuns() {
    XConnection x;
    return x.Ok() && x.Owner(x.Atom("_NET_WM_CM_S" + std::to_string(x.ScreenNumber()))) != XCB_NONE;
}

// Paints the root window (the bare desktop) in one colour. An X server left without clients
// resets itself, and with it the root's colour: keep the connection open while it matters.
inline bool SetRootColour(const XConnection& x, uint32_t rgb) {
    if (!x.Ok())
        return false;
    const xcb_window_t root = x.Screen()->root;
    xcb_change_window_attributes(x.Get(), root, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(x.Get(), 0, root, 0, 0, 0, 0);
    // A round trip: the server has done both before this returns.
    free(xcb_get_input_focus_reply(x.Get(), xcb_get_input_focus(x.Get()), nullptr));
    return true;
}

}  // namespace xtest
