#pragma once
// Test support: the project's synthetic camera and microphone found through the device
// monitor, files checked with ffprobe/ffmpeg, and waiting with the Qt event loop running.

#include "capture/core/CaptureTypes.h"
#include "capture/core/GstOwned.h"
#include "FrameStamp.h"
#include "tests/common/TestRegistry.h"
#include "tests/testdevices/DeviceProbe.h"

#include <gst/gst.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sessiontest {

// A device of the monitor; every source element is created fresh from it.
class DeviceFilter : public MediaFilter {
public:
    explicit DeviceFilter(OwnedDevice device) : device(std::move(device)) {}
    GstElement* CreateSourceElement(const char* name) const override
    {
        return gst_device_create_element(device.get(), name);
    }

private:
    OwnedDevice device;
};

// A source that can no longer be reached.
class GoneFilter : public MediaFilter {
public:
    GstElement* CreateSourceElement(const char*) const override { return nullptr; }
};

// Points GStreamer at the synthetic devices only, with the build tree's registry or, run by
// hand, a fresh one in `registryFile` (call before anything initialises GStreamer).
inline void UseSyntheticDevicesOnly(const QString& descriptionFile, const QString& registryFile)
{
    const QByteArray binary = qgetenv("VISTREL_BINARY_DIR");
    qputenv("GST_PLUGIN_PATH", binary + "/capture/testdevices");
    qputenv("GST_PLUGIN_FEATURE_RANK",
            "v4l2deviceprovider:NONE,pulsedeviceprovider:NONE,alsadeviceprovider:NONE,pipewiredeviceprovider:NONE");
    UseTestRegistry(registryFile);
    qputenv("VISTREL_SYNTHETIC_DEVICES", descriptionFile.toUtf8());
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
}

// The devices of one class ("Video/Source", "Audio/Source") the monitor lists now.
inline std::vector<std::shared_ptr<MediaFilter>> ListDevices(const char* deviceClass)
{
    std::vector<std::shared_ptr<MediaFilter>> found;
    for (OwnedDevice& device : synthetic::ProbeDevices(deviceClass))
        found.push_back(std::make_shared<DeviceFilter>(std::move(device)));
    return found;
}

// Runs the Qt event loop until `done` holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

inline void RunEventsFor(int ms)
{
    WaitUntil([] { return false; }, ms);
}

struct StreamFacts {
    QString type;      // "video" / "audio"
    QString codec;     // codec_name
    QString tag;       // codec_tag_string
    int width = 0;
    int height = 0;
    int frames = 0;    // frames or audio packets read
    double start = 0;
    double duration = 0;
};

// The streams of a media file as ffprobe reads them (frames counted by decoding).
inline std::vector<StreamFacts> ProbeStreams(const QString& path)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-show_streams", "-of", "json", path});
    probe.waitForFinished(60000);
    std::vector<StreamFacts> streams;
    const QJsonArray list = QJsonDocument::fromJson(probe.readAllStandardOutput()).object()["streams"].toArray();
    for (const auto& value : list) {
        const QJsonObject s = value.toObject();
        StreamFacts facts;
        facts.type = s["codec_type"].toString();
        facts.codec = s["codec_name"].toString();
        facts.tag = s["codec_tag_string"].toString();
        facts.width = s["width"].toInt();
        facts.height = s["height"].toInt();
        facts.frames = s["nb_read_frames"].toString().toInt();
        facts.start = s["start_time"].toString().toDouble();
        facts.duration = s["duration"].toString().toDouble();
        streams.push_back(facts);
    }
    return streams;
}

// How long the first sound stream of a file plays, from its decoded samples.
inline double DecodedAudioSeconds(const QString& path)
{
    constexpr int kRate = 48000;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", QString::number(kRate),
                            "-f", "s16le", "-"});
    ffmpeg.waitForFinished(60000);
    return double(ffmpeg.readAllStandardOutput().size()) / (2.0 * kRate);
}

// The first sound stream of a file as 48 kHz mono samples.
inline std::vector<int16_t> DecodedSound(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "s16le", "-"});
    ffmpeg.waitForFinished(120000);
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    std::vector<int16_t> samples(size_t(raw.size()) / 2);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
    return samples;
}

// Which 100 ms blocks of a file's sound are silent (nothing louder than a whisper): where a
// tone played, a silent block is sound that was lost.
inline std::vector<bool> SilentSoundBlocks(const QString& path)
{
    const std::vector<int16_t> samples = DecodedSound(path);
    constexpr size_t kBlock = 4800;
    std::vector<bool> silent;
    for (size_t start = 0; start + kBlock <= samples.size(); start += kBlock) {
        int loudest = 0;
        for (size_t i = start; i < start + kBlock; ++i)
            loudest = std::max(loudest, std::abs(int(samples[i])));
        silent.push_back(loudest < 100);
    }
    return silent;
}

// The blocks in [from, to) (to < 0: to the end) that are silent, as a readable list; empty when
// the tone is unbroken there.
inline std::string SilentBlocksIn(const std::vector<bool>& silent, int from, int to = -1)
{
    std::string found;
    const int end = to < 0 ? int(silent.size()) : std::min(to, int(silent.size()));
    for (int i = std::max(0, from); i < end; ++i)
        if (silent[size_t(i)])
            found += (found.empty() ? "" : ",") + std::to_string(i);
    return found;
}

// The frame numbers stamped into every video frame of a file, in file order.
inline std::vector<int> DecodeStamps(const QString& path, int width, int height)
{
    const int outWidth = 320;
    const int outHeight = std::max(2, (height * outWidth / std::max(1, width)) & ~1);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                            "-vf", QString("scale=%1:%2").arg(outWidth).arg(outHeight),
                            "-pix_fmt", "rgb24", "-f", "rawvideo", "-"});
    ffmpeg.waitForFinished(120000);
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    const int frameBytes = outWidth * outHeight * 3;
    std::vector<int> stamps;
    for (int offset = 0; offset + frameBytes <= raw.size(); offset += frameBytes) {
        QImage frame(reinterpret_cast<const uchar*>(raw.constData() + offset), outWidth, outHeight,
                     outWidth * 3, QImage::Format_RGB888);
        stamps.push_back(DecodeFrameStamp(frame));
    }
    return stamps;
}

// Sizes of the picture chunks of a file in order, from its index (0: a place marked as a
// lost frame, which players show as the frame before).
inline std::vector<int> VideoChunkSizes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const int index = bytes.lastIndexOf("idx1");
    if (index < 0)
        return {};
    auto word = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const int end = std::min<int>(bytes.size(), index + 8 + int(word(index + 4)));
    std::vector<int> sizes;
    for (int entry = index + 8; entry + 16 <= end; entry += 16)
        if (bytes.mid(entry, 2) == "00")
            sizes.push_back(int(word(entry + 12)));
    return sizes;
}

// The number of frames a file's main header claims, or -1 without such a header.
inline int AviHeaderFrames(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.read(64 * 1024);
    const int avih = head.indexOf("avih");
    if (avih < 0 || avih + 8 + 20 > head.size())
        return -1;
    return int(qFromLittleEndian<quint32>(head.constData() + avih + 8 + 16));
}

}  // namespace sessiontest
