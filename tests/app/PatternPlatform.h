#pragma once
// Test support: an in-memory media platform whose cameras stream GStreamer's test picture,
// beside the fake platform's microphones.

#include "capture/core/FakeMediaBackend.h"

#include <gst/gst.h>

#include <QTemporaryDir>

#include <memory>

namespace {

// The window keeps notes of its recordings in the user's state folder and repairs what it
// finds there at start-up; tests keep that folder to themselves.
inline void UseTemporaryStateFolder()
{
    static QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
}

// A camera of the in-memory platform whose stream is GStreamer's test picture; `broken`
// cameras bind but give no source element, so their pipeline cannot start.
class PatternFilter : public MediaFilter {
public:
    GstElement* CreateSourceElement(const char* name) const override
    {
        if (broken)
            return nullptr;
        GstElement* source = gst_element_factory_make("videotestsrc", name);
        if (source) {
            g_object_set(source, "is-live", TRUE, "pattern", 18 /* ball */, nullptr);
            // Kept (weakly) so that a test can make the running camera fail.
            if (lastSource)
                g_object_remove_weak_pointer(G_OBJECT(lastSource), reinterpret_cast<gpointer*>(&lastSource));
            lastSource = source;
            g_object_add_weak_pointer(G_OBJECT(source), reinterpret_cast<gpointer*>(&lastSource));
        }
        return source;
    }
    MediaResult EnumPins(std::vector<std::shared_ptr<MediaPin>>& list) const override
    {
        list = {pin};
        return kMediaOk;
    }
    MediaResult QueryPictureControls(std::shared_ptr<PictureControls>& out) const override
    {
        out = controls;
        return controls ? kMediaOk : kMediaNoInterface;
    }

    ~PatternFilter() override
    {
        if (lastSource)
            g_object_remove_weak_pointer(G_OBJECT(lastSource), reinterpret_cast<gpointer*>(&lastSource));
    }
    // Makes the camera's running stream fail as an unplugged camera does: an error from its
    // source element. False when it has no stream.
    bool FailStream()
    {
        if (!lastSource)
            return false;
        GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "the camera went away");
        GstMessage* message = gst_message_new_error(GST_OBJECT(lastSource), error, "test");  // copies it
        g_error_free(error);
        return gst_element_post_message(lastSource, message);
    }

    bool broken = false;
    mutable GstElement* lastSource = nullptr;
    std::shared_ptr<FakeMediaPin> pin = std::make_shared<FakeMediaPin>();
    std::shared_ptr<FakeMediaControls> controls;
};

class PatternCamera : public MediaDeviceEntry {
public:
    PatternCamera(QString name, QString path) : name(std::move(name)), path(std::move(path)) {}
    MediaResult OpenProperties() override { return kMediaOk; }
    MediaResult ReadProperty(DeviceProperty property, QString& value) override
    {
        value = property == DeviceProperty::FriendlyName ? name
              : property == DeviceProperty::Clsid        ? QStringLiteral("videotestsrc")
                                                         : path;
        return kMediaOk;
    }
    MediaResult Bind(std::shared_ptr<MediaFilter>& bound) override
    {
        ++binds;
        if (!opens)
            return kMediaFail;
        bound = filter;
        return kMediaOk;
    }

    QString name;
    QString path;
    bool opens = true;
    int binds = 0;   // how often the program tried to open it
    std::shared_ptr<PatternFilter> filter = std::make_shared<PatternFilter>();
};

// A microphone of the in-memory platform that plays GStreamer's test tone.
class ToneFilter : public MediaFilter {
public:
    GstElement* CreateSourceElement(const char* name) const override
    {
        GstElement* source = gst_element_factory_make("audiotestsrc", name);
        if (source)
            g_object_set(source, "is-live", TRUE, nullptr);
        return source;
    }
    MediaResult EnumPins(std::vector<std::shared_ptr<MediaPin>>& list) const override
    {
        list.clear();
        return kMediaOk;
    }
    MediaResult QueryPictureControls(std::shared_ptr<PictureControls>&) const override { return kMediaNoInterface; }
};

class ToneMicrophone : public MediaDeviceEntry {
public:
    MediaResult OpenProperties() override { return kMediaOk; }
    MediaResult ReadProperty(DeviceProperty property, QString& value) override
    {
        value = property == DeviceProperty::FriendlyName ? QStringLiteral("Тон")
              : property == DeviceProperty::Clsid        ? QStringLiteral("audiotestsrc")
                                                         : QStringLiteral("tone0");
        return kMediaOk;
    }
    MediaResult Bind(std::shared_ptr<MediaFilter>& bound) override
    {
        bound = std::make_shared<ToneFilter>();
        return kMediaOk;
    }
};

// Cameras of our own beside the fake platform's microphones (or a tone microphone).
class PatternPlatform : public MediaBackend {
public:
    MediaResult ListDevices(DeviceCategory category, std::vector<std::shared_ptr<MediaDeviceEntry>>& devices) override
    {
        devices.clear();
        if (category == DeviceCategory::Audio && tone) {
            devices.push_back(std::make_shared<ToneMicrophone>());
            return kMediaOk;
        }
        if (category == DeviceCategory::Audio)
            return microphones.ListDevices(category, devices);
        for (const auto& camera : cameras)
            devices.push_back(camera);
        return devices.empty() ? kMediaFalse : kMediaOk;
    }

    std::shared_ptr<PatternCamera> AddCamera(bool withControls = true)
    {
        const int n = int(cameras.size());
        auto camera = std::make_shared<PatternCamera>(QStringLiteral("Камера %1").arg(n),
                                                      QStringLiteral("/dev/pattern%1").arg(n));
        camera->filter->pin->capabilities = {MakeVideoCapability("YUY2", 640, 480, 30),
                                             MakeVideoCapability("YUY2", 1280, 720, 30),
                                             MakeVideoCapability("YUY2", 333, 222, 30)};
        if (withControls) {
            camera->filter->controls = std::make_shared<FakeMediaControls>();
            camera->filter->controls->Add(FakeMediaControls::Brightness, 0, 255, 1, 128, 128);
        }
        cameras.push_back(camera);
        return camera;
    }
    void AddMicrophones(int count)
    {
        for (int i = 0; i < count; ++i)
            microphones.AddMicrophone(QStringLiteral("Микрофон %1").arg(i), QStringLiteral("mic%1").arg(i));
    }

    std::vector<std::shared_ptr<PatternCamera>> cameras;
    FakeMediaBackend microphones;
    bool tone = false;   // list one microphone that plays a tone instead of the fake ones
};

}  // namespace
