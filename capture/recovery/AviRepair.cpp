#include "AviRepair.h"

#include "capture/core/GstOwned.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcRecovery, "vistrel.recovery", QtWarningMsg)

namespace {

// A repair reads and writes at disk speed; this only guards against a pipeline that stalls.
constexpr GstClockTime kStallLimit = 120 * GST_SECOND;
// Picture shorter than its sound by more than this gets its missing places marked.
constexpr int64_t kPictureShortBy = 20 * int64_t(GST_MSECOND);

struct RepairPipeline {
    OwnedElement pipeline;
    OwnedElement mux;      // in the pipeline, held by a reference of its own too
    std::atomic<int64_t> videoEnd{-1};   // end of the last video frame written, ns
    std::atomic<int64_t> audioEnd{-1};
    int64_t markPictureUntil = -1;       // the picture's places up to here are marked, ns
    GstClockTime frameDuration = GST_CLOCK_TIME_NONE;   // video streaming thread only
    int64_t framesEnd = -1;                             // video streaming thread only
    uint64_t placesMarked = 0;                          // video streaming thread only
    std::atomic<int> linkFailures{0};
    OwnedElement writer;   // in the pipeline, held by a reference of its own too
    bool writeFailed = false;           // the error came from writing the copy

    ~RepairPipeline()
    {
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
};

GstPadProbeReturn OnBufferWritten(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* end = static_cast<std::atomic<int64_t>*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && GST_BUFFER_PTS_IS_VALID(buffer)) {
        int64_t stop = int64_t(GST_BUFFER_PTS(buffer));
        if (GST_BUFFER_DURATION_IS_VALID(buffer))
            stop += int64_t(GST_BUFFER_DURATION(buffer));
        int64_t seen = end->load();
        while (stop > seen && !end->compare_exchange_weak(seen, stop)) {
        }
    }
    return GST_PAD_PROBE_OK;
}

// Before the picture's end goes into the copy, its places up to `markPictureUntil` are marked
// empty, as the recorder marks a lost frame.
GstPadProbeReturn OnPictureEnd(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* repair = static_cast<RepairPipeline*>(data);
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && (info->type & GST_PAD_PROBE_TYPE_BUFFER)) {
        if (GST_BUFFER_DURATION_IS_VALID(buffer) && GST_BUFFER_DURATION(buffer) > 0)
            repair->frameDuration = GST_BUFFER_DURATION(buffer);
        if (GST_BUFFER_PTS_IS_VALID(buffer) && GST_CLOCK_TIME_IS_VALID(repair->frameDuration))
            repair->framesEnd = int64_t(GST_BUFFER_PTS(buffer) + repair->frameDuration);
        return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_EOS || repair->framesEnd < 0)
        return GST_PAD_PROBE_OK;
    const auto duration = int64_t(repair->frameDuration);
    while (repair->markPictureUntil - repair->framesEnd > duration / 2) {
        GstBuffer* mark = gst_buffer_new();
        GST_BUFFER_PTS(mark) = GST_BUFFER_DTS(mark) = GstClockTime(repair->framesEnd);
        GST_BUFFER_DURATION(mark) = repair->frameDuration;
        repair->framesEnd += duration;
        ++repair->placesMarked;
        // Into the queue ahead of the end: the event is not taken in until this returns.
        const GstFlowReturn flow = gst_pad_chain(pad, mark);
        if (flow != GST_FLOW_OK) {
            qCWarning(lcRecovery) << "marking stopped:" << gst_flow_get_name(flow);
            break;
        }
    }
    return GST_PAD_PROBE_OK;
}

// Each stream the demuxer finds goes through a queue into the multiplexer's pad of its kind.
void OnDemuxPad(GstElement*, GstPad* pad, gpointer data)
{
    auto* repair = static_cast<RepairPipeline*>(data);
    const OwnedString name(gst_pad_get_name(pad));
    const bool video = g_str_has_prefix(name.get(), "video_");
    const bool audio = g_str_has_prefix(name.get(), "audio_");
    if (!video && !audio)
        return;
    const OwnedElement queue = AdoptFloating(gst_element_factory_make("queue", nullptr));
    const OwnedPad muxPad(gst_element_request_pad_simple(repair->mux.get(), video ? "video_%u" : "audio_%u"));
    if (!queue || !muxPad) {
        repair->linkFailures++;
        return;
    }
    gst_bin_add(GST_BIN(repair->pipeline.get()), queue.get());
    const OwnedPad queueSink(gst_element_get_static_pad(queue.get(), "sink"));
    const OwnedPad queueSrc(gst_element_get_static_pad(queue.get(), "src"));
    gst_pad_add_probe(muxPad.get(), GST_PAD_PROBE_TYPE_BUFFER, OnBufferWritten,
                      video ? &repair->videoEnd : &repair->audioEnd, nullptr);
    if (video && repair->markPictureUntil > 0)
        gst_pad_add_probe(queueSink.get(),
                          GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          OnPictureEnd, repair, nullptr);

    if (gst_pad_link(queueSrc.get(), muxPad.get()) != GST_PAD_LINK_OK
        || gst_pad_link(pad, queueSink.get()) != GST_PAD_LINK_OK)
        repair->linkFailures++;
    gst_element_sync_state_with_parent(queue.get());
}

// Runs filesrc -> avidemux -> avimux -> filesink until the copy is complete. Empty on success.
QString Remux(const QString& source, const QString& target, RepairPipeline& repair)
{
    repair.pipeline = AdoptFloating(gst_pipeline_new("avi-repair"));
    const OwnedElement reader = AdoptFloating(gst_element_factory_make("filesrc", nullptr));
    const OwnedElement demux = AdoptFloating(gst_element_factory_make("avidemux", nullptr));
    repair.mux = AdoptFloating(gst_element_factory_make("avimux", nullptr));
    repair.writer = AdoptFloating(gst_element_factory_make("filesink", nullptr));
    if (!reader || !demux || !repair.mux || !repair.writer)
        return QStringLiteral("GStreamer's AVI elements are missing");
    g_object_set(reader.get(), "location", source.toUtf8().constData(), nullptr);
    g_object_set(repair.writer.get(), "location", target.toUtf8().constData(), nullptr);
    gst_bin_add_many(GST_BIN(repair.pipeline.get()), reader.get(), demux.get(), repair.mux.get(), repair.writer.get(),
                     nullptr);
    if (!gst_element_link(reader.get(), demux.get()) || !gst_element_link(repair.mux.get(), repair.writer.get()))
        return QStringLiteral("the repair pipeline cannot be linked");
    g_signal_connect(demux.get(), "pad-added", G_CALLBACK(OnDemuxPad), &repair);

    if (gst_element_set_state(repair.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return QStringLiteral("the file cannot be read");
    const OwnedBus bus(gst_element_get_bus(repair.pipeline.get()));
    const OwnedMessage message(
        gst_bus_timed_pop_filtered(bus.get(), kStallLimit, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    QString failure;
    if (!message) {
        failure = QStringLiteral("the repair stalled");
    } else if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
        GError* parsed = nullptr;
        gst_message_parse_error(message.get(), &parsed, nullptr);
        const OwnedError error(parsed);
        repair.writeFailed = GST_MESSAGE_SRC(message.get()) == GST_OBJECT(repair.writer.get())
                             || GST_MESSAGE_SRC(message.get()) == GST_OBJECT(repair.mux.get());
        failure = QString::fromUtf8(error ? error->message : "unknown error");
    }
    gst_element_set_state(repair.pipeline.get(), GST_STATE_NULL);
    if (failure.isEmpty() && repair.linkFailures.load() > 0)
        failure = QStringLiteral("a stream of the file could not be copied");
    return failure;
}

bool SyncFile(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

AviRepairResult Fail(AviRepairResult::Outcome outcome, const QString& path, const QString& reason)
{
    qCInfo(lcRecovery) << "cannot repair" << path << ":" << reason;
    AviRepairResult result;
    result.outcome = outcome;
    result.reason = reason;
    return result;
}

}  // namespace

AviRepairResult RepairInterruptedAvi(const QString& path)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    const QByteArray nativePath = path.toLocal8Bit();
    struct stat original {};
    if (::lstat(nativePath.constData(), &original) != 0 || !S_ISREG(original.st_mode) || original.st_size == 0)
        return Fail(AviRepairResult::NothingThere, path, QStringLiteral("no recording there"));

    // The copy is a hidden file in the same folder, so the final rename stays on one file system.
    const QFileInfo info(path);
    QByteArray pattern = (info.absolutePath() + QStringLiteral("/.") + info.fileName()
                          + QStringLiteral(".repair-XXXXXX")).toLocal8Bit();
    const int tempFd = ::mkstemp(pattern.data());
    if (tempFd < 0)
        return Fail(AviRepairResult::WriteFailed, path, QString::fromLocal8Bit(std::strerror(errno)));
    ::fchmod(tempFd, original.st_mode & 07777);
    ::close(tempFd);
    const QString tempPath = QString::fromLocal8Bit(pattern);

    auto repair = std::make_unique<RepairPipeline>();
    QString failure = Remux(path, tempPath, *repair);
    int64_t endNs = std::max(repair->videoEnd.load(), repair->audioEnd.load());
    if (!failure.isEmpty() || endNs <= 0) {
        ::unlink(pattern.constData());
        return Fail(repair->writeFailed ? AviRepairResult::WriteFailed : AviRepairResult::Unreadable, path,
                    failure.isEmpty() ? QStringLiteral("the file holds no picture or sound") : failure);
    }
    // The picture of a killed recording can end before its sound: the frames still on their
    // way to the file were lost with the process, their sound was not. The copy is copied once
    // more with the picture's places up to the sound's end marked, so both streams last
    // equally long and the sound keeps its place against the picture.
    const int64_t soundNs = repair->audioEnd.load();
    if (repair->videoEnd.load() > 0 && soundNs - repair->videoEnd.load() > kPictureShortBy) {
        const QString evenPath = tempPath + QStringLiteral(".even");
        auto even = std::make_unique<RepairPipeline>();
        even->markPictureUntil = soundNs;
        failure = Remux(tempPath, evenPath, *even);
        if (failure.isEmpty() && ::rename(QFile::encodeName(evenPath).constData(), pattern.constData()) == 0) {
            qCInfo(lcRecovery) << "the picture of" << path << "ended" << (soundNs - repair->videoEnd.load()) / 1000000
                               << "ms before its sound:" << even->placesMarked << "places marked";
            repair = std::move(even);
            endNs = std::max(repair->videoEnd.load(), repair->audioEnd.load());
        } else {
            // The copy without marks is still a playable file.
            qCWarning(lcRecovery) << "cannot mark the missing end of the picture of" << path << ":" << failure;
            ::unlink(QFile::encodeName(evenPath).constData());
        }
    }
    const int64_t videoNs = repair->videoEnd.load();
    if (!SyncFile(tempPath) || ::rename(pattern.constData(), nativePath.constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(pattern.constData());
        return Fail(AviRepairResult::WriteFailed, path, reason);
    }
    SyncFile(info.absolutePath());
    AviRepairResult result;
    result.outcome = AviRepairResult::Repaired;
    result.durationMs = (videoNs > 0 ? videoNs : endNs) / 1000000;
    qCInfo(lcRecovery) << "repaired" << path << "playing" << result.durationMs << "ms";
    return result;
}

AviRepairJob::AviRepairJob(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<AviRepairResult>();
}

AviRepairJob::~AviRepairJob()
{
    if (worker) {
        worker->wait();
        delete worker;
    }
}

void AviRepairJob::Start(const QString& path)
{
    if (worker) {
        worker->wait();
        delete worker;
    }
    worker = QThread::create([this, path] {
        const AviRepairResult result = RepairInterruptedAvi(path);
        QMetaObject::invokeMethod(this, [this, path, result] { emit finished(path, result); }, Qt::QueuedConnection);
    });
    worker->start();
}
