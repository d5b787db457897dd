#include "capture/core/DeviceEnumeration.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/MediaBackend.h"
#include "capture/core/PictureProperties.h"
#include "capture/core/StreamFormats.h"

#include <QStringView>

#include <algorithm>

namespace {

constexpr int kShownNameCharacters = 30;

// Lists one category into `list`, reading (and with `bind`, binding) each device. A device
// listed twice (the same hardware reached two ways) keeps one entry, in the place of the first.
template <typename Record>
int EnumerateCategory(DeviceCategory category, bool bind, std::vector<Record>& list)
{
    list.clear();
    std::vector<std::shared_ptr<MediaDeviceEntry>> entries;
    if (CurrentMediaBackend().ListDevices(category, entries) != kMediaOk)
        return 0;
    std::vector<QString> hardware;  // of each record in `list`
    for (const auto& entry : entries) {
        Record scratch;
        if (!MediaSucceeded(ReadDeviceInfo(scratch, entry, bind)))
            continue;
        QString underneath;
        if (entry->ReadProperty(DeviceProperty::Hardware, underneath) != kMediaOk)
            underneath.clear();
        const auto same = underneath.isEmpty() ? hardware.end()
                                               : std::find(hardware.begin(), hardware.end(), underneath);
        if (same == hardware.end()) {
            list.push_back(std::move(scratch));
            hardware.push_back(underneath);
            continue;
        }
        Record& kept = list[size_t(same - hardware.begin())];
        const bool better = PathPreference(scratch.clsidText) > PathPreference(kept.clsidText);
        qCInfo(lcCapture).noquote() << "device" << underneath << "is listed twice (" << kept.clsidText << "and"
                                    << scratch.clsidText << "): keeping"
                                    << (better ? scratch.clsidText : kept.clsidText);
        if (better)
            kept = std::move(scratch);
    }
    return static_cast<int>(list.size());
}

}  // namespace

int PathPreference(const QString& sourceKind)
{
    // Straight from the driver or the sound server: the device's own timestamps, every
    // format and control. Through PipeWire: recorded as well, controls through the V4L2 node.
    // Sound goes through the sound server (pipewire-pulse on PipeWire desktops) rather than
    // GStreamer's PipeWire source: pulsesrc keeps a ring buffer slaved to the pipeline's clock
    // and stamps every block by its sample count, while pipewiresrc (PipeWire 0.3) delivers sound
    // in irregular bursts, or none at all from a graph-driven virtual source.
    // A sound card opened directly is taken away from every other program: last.
    if (sourceKind == QLatin1String("v4l2src") || sourceKind == QLatin1String("pulsesrc"))
        return 3;
    if (sourceKind == QLatin1String("pipewiresrc"))
        return 2;
    if (sourceKind == QLatin1String("alsasrc"))
        return 0;
    return 1;
}

QString ShortDeviceName(const QString& name)
{
    // Count characters (code points), so a Cyrillic or emoji name is never cut inside one.
    qsizetype characters = 0;
    qsizetype cutAt = -1;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i).isLowSurrogate() && i > 0 && name.at(i - 1).isHighSurrogate())
            continue;
        if (characters == kShownNameCharacters)
            cutAt = i;
        ++characters;
    }
    if (characters <= kShownNameCharacters)
        return name;
    return name.left(cutAt) + QStringLiteral("...");
}

QString DeriveDeviceKey(const QString& devicePath)
{
    const QString path = devicePath.toLower();
    static const QString marker = QStringLiteral("\\usb#");
    const qsizetype found = path.indexOf(marker);
    if (found <= 0 || found + marker.size() >= path.size())
        return path;
    const qsizetype start = found + marker.size();
    const qsizetype end = path.indexOf(QLatin1Char('#'), start);
    return end < 0 ? path.mid(start) : path.mid(start, end - start);
}

MediaResult ReadDeviceInfo(DeviceInfo& record, const std::shared_ptr<MediaDeviceEntry>& entry, bool bind)
{
    if (!entry)
        return kMediaFalse;
    const MediaResult opened = entry->OpenProperties();
    if (MediaFailed(opened))
        return opened;
    QString text;
    if (entry->ReadProperty(DeviceProperty::FriendlyName, text) == kMediaOk)
        record.friendlyName = ShortDeviceName(text);
    text.clear();
    if (entry->ReadProperty(DeviceProperty::Clsid, text) == kMediaOk)
        record.clsidText = text;
    text.clear();
    if (entry->ReadProperty(DeviceProperty::DevicePath, text) == kMediaOk)
        record.devicePath = text;
    record.deviceKey = DeriveDeviceKey(record.devicePath);
    record.deviceEntry = entry;
    if (!bind)
        return record.friendlyName.isEmpty() ? kMediaFalse : kMediaOk;
    return entry->Bind(record.filter);
}

int EnumerateVideoDevices(std::vector<CaptureDevice>& cameras)
{
    return EnumerateCategory(DeviceCategory::Video, false, cameras);
}

int EnumerateAudioDevices(std::vector<DeviceInfo>& soundSources)
{
    return EnumerateCategory(DeviceCategory::Audio, true, soundSources);
}

MediaResult BindVideoDeviceByKey(CaptureDevice& camera, const QString& key)
{
    std::vector<std::shared_ptr<MediaDeviceEntry>> entries;
    const MediaResult listed = CurrentMediaBackend().ListDevices(DeviceCategory::Video, entries);
    if (listed != kMediaOk)
        return listed;
    for (const auto& entry : entries) {
        if (entry->OpenProperties() != kMediaOk)
            continue;
        QString path;
        if (entry->ReadProperty(DeviceProperty::DevicePath, path) != kMediaOk)
            continue;
        if (!path.toLower().contains(key, Qt::CaseSensitive))
            continue;
        const MediaResult bound = ReadDeviceInfo(camera, entry, true);
        if (MediaSucceeded(bound))
            return bound;
    }
    return kMediaFalse;
}

MediaResult OpenCaptureDevice(CaptureDevice& camera)
{
    if (camera.opened)
        return kMediaOk;
    if (!camera.filter) {
        // The camera's own listed device first; the key finds it again only when that fails.
        MediaResult bound = kMediaFalse;
        if (camera.deviceEntry)
            bound = camera.deviceEntry->Bind(camera.filter);
        if (!MediaSucceeded(bound) || !camera.filter)
            BindVideoDeviceByKey(camera, camera.deviceKey);
    }
    if (!camera.filter) {
        qCWarning(lcCapture) << "camera" << camera.friendlyName << "cannot be opened: no device matches"
                             << camera.deviceKey;
        return kMediaFalse;
    }
    if (!camera.pictureAmp) {
        // Many cameras expose no picture controls at all; they open with every property
        // unavailable instead of not at all.
        std::shared_ptr<PictureControls> controls;
        if (camera.filter->QueryPictureControls(controls) == kMediaOk)
            camera.pictureAmp = std::move(controls);
    }
    MediaResult result = ClassifyOutputPins(camera);
    if (result == kMediaOk)
        result = EnumerateStreamFormats(camera);
    if (result != kMediaOk) {
        qCWarning(lcCapture) << "camera" << camera.friendlyName << "cannot be opened:"
                             << (camera.mainPin ? "its formats cannot be read" : "it has no picture output")
                             << "( result" << result << ")";
        camera.pictureAmp.reset();
        return result;
    }
    // No settling wait: a GStreamer device reports its capabilities and controls as soon
    // as it is listed.
    ReadPictureProperties(camera);
    camera.opened = true;
    return kMediaOk;
}
