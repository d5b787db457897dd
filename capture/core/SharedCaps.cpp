/*
 * Makes shared caps from GStreamer's caps text, starting GStreamer first when nothing has, and
 * writes them back as text; the last copy releases them.
 */
#include "capture/core/SharedCaps.h"

#include "capture/core/GstOwned.h"

SharedCaps::SharedCaps(OwnedCaps&& owned) : caps(std::move(owned)) {}

SharedCaps SharedCaps::Parse(const QString& text)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    return SharedCaps(OwnedCaps(gst_caps_from_string(text.toUtf8().constData())));
}

QString SharedCaps::ToString() const
{
    if (!caps)
        return {};
    const OwnedString text(gst_caps_to_string(caps.get()));
    return QString::fromUtf8(text.get());
}
