#pragma once
// GStreamer caps carried by the capture engine's plain records (a camera format, the format the
// camera is asked for). The records are read outside capture/, which sees no GStreamer header:
// here the caps are an opaque type, and only capture/ looks inside.

#include <QString>

#include <memory>

typedef struct _GstCaps GstCaps;
struct GstMiniObjectUnref;  // capture/core/GstOwned.h

// One reference to caps that nobody changes once they are held: copies share it, so the
// records carrying caps copy freely, and between threads. Empty: no caps. Any thread.
class SharedCaps {
public:
    SharedCaps() = default;
    // Takes the caps of an OwnedCaps (capture/core/GstOwned.h); an empty one gives no caps.
    explicit SharedCaps(std::unique_ptr<GstCaps, GstMiniObjectUnref>&& owned);

    // Caps from their text as GStreamer writes it; no caps when the text is not caps. Any thread.
    static SharedCaps Parse(const QString& text);

    // The caps, only to be read (GStreamer's reading calls take them unqualified); nullptr when
    // there are none.
    GstCaps* get() const { return caps.get(); }
    explicit operator bool() const { return caps != nullptr; }

    // The caps as GStreamer writes them, for logs and reasons; empty without caps.
    QString ToString() const;

private:
    std::shared_ptr<GstCaps> caps;
};
