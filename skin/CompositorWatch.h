#pragma once
// Whether the desktop composites windows, so that per-pixel transparency shows. On X11 a
// compositing manager owns the selection _NET_WM_CM_S<screen>; without one (a bare X server,
// many lightweight desktops, Xvfb) transparent pixels show black, and skinned windows shape
// themselves instead. The owner is checked on a slow timer without waiting on the X server,
// since a compositor can start or stop at any time. Other platforms always composite.

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class CompositorWatch : public QObject {
    Q_OBJECT
public:
    // The application's watch, made on first use; needs a QGuiApplication.
    static CompositorWatch& Instance();
    ~CompositorWatch() override;

    bool IsCompositing() const { return m_forced.value_or(m_compositing); }
    // Holds a state regardless of the desktop (tests, screenshots); nothing follows it again.
    void Force(std::optional<bool> compositing);

    // How often the X server is asked, in milliseconds.
    static constexpr int kPollMs = 1000;

signals:
    void compositingChanged(bool compositing);

private:
    CompositorWatch();
    void Poll();
    void Set(bool compositing);

    bool m_compositing = true;
    std::optional<bool> m_forced;
    QTimer m_timer;
    struct X11;
    std::unique_ptr<X11> m_x11;  // the X connection's state; null off X11
};
