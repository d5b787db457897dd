#pragma once
// Cameras in a sandbox (Flatpak): the desktop's camera portal (org.freedesktop.portal.Camera on
// the session bus) grants access and hands over a connection to PipeWire that reaches the
// cameras, and nothing else.

#include <QString>

#include <chrono>
#include <memory>

enum class CameraAccess {
    NotSandboxed,  // the portal is not asked: cameras come from the device monitor
    Granted,   // the portal granted access; `pipewireFd` is the connection to PipeWire
    Refused,   // the user or the desktop refused (or cancelled) access
    NoPortal,  // no session bus, or no camera portal on it
    Failed,    // the portal answered something unusable, or not in time
};

struct CameraPortalOutcome {
    CameraAccess access = CameraAccess::Failed;
    QString reason;        // why there is no camera; empty when granted
    int pipewireFd = -1;   // owned by the receiver: a PipeWire remote when granted, else -1
};

// Asks the camera portal for access and then for a PipeWire remote: the whole exchange on the
// calling thread's own D-Bus connection, ended after `timeout` at the latest. Any thread but the
// UI thread (it blocks until the portal answers or the time is up).
CameraPortalOutcome OpenCameraPortal(std::chrono::milliseconds timeout);

struct CameraPortalShared;

// The portal exchange run once, on a thread of its own, from construction on: whoever needs its
// outcome waits only for what is left of the bound. Construction and Wait: any thread, several
// may wait; the outcome's fd stays owned by this object (valid for its lifetime).
class CameraPortalRequest final {
public:
    explicit CameraPortalRequest(std::chrono::milliseconds timeout);
    ~CameraPortalRequest();
    CameraPortalRequest(const CameraPortalRequest&) = delete;
    CameraPortalRequest& operator=(const CameraPortalRequest&) = delete;

    // The outcome; blocks until the exchange ends, at most until the bound given at construction
    // has passed (then: Failed, no answer in time).
    CameraPortalOutcome Wait() const;

private:
    std::shared_ptr<CameraPortalShared> shared;
    std::chrono::steady_clock::time_point until;
};
