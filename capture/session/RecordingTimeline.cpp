#include "RecordingTimeline.h"

#include "SoundPlacement.h"

#include "capture/core/CaptureLog.h"

#include <algorithm>

namespace {

// Sound captured before the first frame is held this long at most.
constexpr size_t kMaxPendingSoundBlocks = 400;
// Sound this far ahead of the picture means the camera went quiet: its places are marked.
constexpr GstClockTime kMaxSoundAhead = GST_SECOND;
// Frames early for their places this many times in a row put the picture ahead: one is left out.
constexpr int kEarlyFramesBeforeSkip = 15;
// Frames that keep a late frame's rhythm this many times tell that the frames before it were lost.
constexpr size_t kFramesThatTellALoss = 3;
// Sound this far behind the picture is not coming: silence stands in for it.
constexpr GstClockTime kMaxSoundBehind = GST_SECOND;

}  // namespace

RecordingTimeline::RecordingTimeline(GstClockTime startTime, GstClockTime duration, const GstAudioInfo* audio,
                                     Output out)
    : output(std::move(out)), requestedStart(startTime), frameDuration(duration), withSound(audio != nullptr)
{
    if (audio) {
        audioInfo = *audio;
        audioRate = GST_AUDIO_INFO_RATE(audio);
        audioFrameBytes = GST_AUDIO_INFO_BPF(audio);
        soundPlacement = std::make_unique<SoundPlacement>(audioRate);
    }
}

RecordingTimeline::~RecordingTimeline() = default;

std::chrono::milliseconds RecordingTimeline::SoundMissing() const
{
    return std::chrono::milliseconds(audioRate > 0 ? soundMissingSamples.load() * 1000 / uint64_t(audioRate) : 0);
}

bool RecordingTimeline::Wants(GstClockTime pts)
{
    std::lock_guard guard(lock);
    if (failed || videoClosed || !GST_CLOCK_TIME_IS_VALID(pts) || pts < requestedStart)
        return false;
    if (!GST_CLOCK_TIME_IS_VALID(firstVideoTime))
        return true;   // the first frame fixes where the file begins
    if (GST_CLOCK_TIME_IS_VALID(stopRequest) && pts >= stopRequest) {
        // Past the stop, a frame is only wanted for the last place when that is still open.
        PlaceHeldFrames(true);
        if (nextSlot < StopSlot() && pts < stopRequest + frameDuration)
            return true;
        MarkUntil(StopSlot());
        CloseVideo();
        return false;
    }
    if (output.diskIsBehind()) {
        // The disk is behind: this frame is lost, its place is marked at once, so the sound
        // and the later frames keep going.
        PlaceHeldFrames(true);
        MarkUntil(std::max(PlaceByTime(pts), nextSlot) + 1);
        ++framesLostToDisk;
        PlacePendingSound();
        return false;
    }
    return true;
}

void RecordingTimeline::PlaceFrame(OwnedBuffer frame, GstClockTime pts)
{
    std::lock_guard guard(lock);
    if (failed || videoClosed || !GST_CLOCK_TIME_IS_VALID(pts) || pts < requestedStart)
        return;
    const bool past = GST_CLOCK_TIME_IS_VALID(stopRequest) && pts >= stopRequest;
    if (!GST_CLOCK_TIME_IS_VALID(firstVideoTime)) {
        if (!frame)
            return;
        firstVideoTime = pts;
        WriteFrame(std::move(frame));
        if (past)
            CloseVideo();
        return;
    }
    if (past) {
        PlacePastTheStop(std::move(frame), pts);
        return;
    }
    if (!frame)
        return;   // its place is marked when the next one comes
    heldFrames.push_back(HeldFrame{std::move(frame), pts});
    PlaceHeldFrames(false);
}

void RecordingTimeline::PlacePastTheStop(OwnedBuffer frame, GstClockTime pts)
{
    // The places up to the stop are the recording's; any the camera left open stay marked. A
    // frame that came within a frame after the stop shows the picture at the stop: it takes
    // the last place if that is still open.
    PlaceHeldFrames(true);
    const uint64_t stopSlot = StopSlot();
    if (frame && nextSlot < stopSlot && pts < stopRequest + frameDuration) {
        MarkUntil(stopSlot - 1);
        WriteFrame(std::move(frame));
    }
    MarkUntil(stopSlot);
    CloseVideo();
}

uint64_t RecordingTimeline::PlaceByTime(GstClockTime pts) const
{
    return pts > firstVideoTime ? (pts - firstVideoTime + frameDuration / 32) / frameDuration : 0;
}

void RecordingTimeline::PlaceHeldFrames(bool noneFollow)
{
    // A frame a whole frame late is either the first after frames the camera lost, or one of
    // several a stall held up on their way (a busy machine, a sound server's cycle), which then
    // come close together. The frames after it tell which: if one of them would be on time in
    // the places right after, the late one was held up and takes the first open place; if
    // they keep the late one's rhythm, the places before it are marked. Until they tell, the
    // frames wait (a few frames at most).
    while (!heldFrames.empty()) {
        HeldFrame& first = heldFrames.front();
        uint64_t place = PlaceByTime(first.pts);
        if (GST_CLOCK_TIME_IS_VALID(stopRequest)) {
            // Frames held past the stop's places are not the recording's.
            const uint64_t stopSlot = StopSlot();
            if (nextSlot >= stopSlot) {
                heldFrames.clear();
                return;
            }
            place = std::min(place, stopSlot - 1);
        }
        if (place > nextSlot) {
            bool heldUp = false;
            for (size_t k = 1; k < heldFrames.size() && !heldUp; ++k)
                heldUp = PlaceByTime(heldFrames[k].pts) <= nextSlot + k;
            if (!heldUp && !noneFollow && heldFrames.size() <= kFramesThatTellALoss)
                return;
            if (!heldUp)
                MarkUntil(place);
            earlyFrames = 0;
            WriteFrame(std::move(first.frame));
        } else if (const std::optional<uint64_t> slot = PlaceOf(first.pts)) {
            MarkUntil(*slot);
            WriteFrame(std::move(first.frame));
        } else {
            ++framesSkipped;
        }
        heldFrames.pop_front();
    }
}

std::optional<uint64_t> RecordingTimeline::PlaceOf(GstClockTime pts)
{
    // Frames reach the writer late by their delivery's jitter (a sound server's cycle, a busy
    // thread), never early. In the first second, a frame earlier than its place says the first
    // frame was late: the places (and the sound placed against them) move to the earlier phase.
    // A frame keeps its place until it is (all but) a whole frame late. Frames that keep coming
    // early (a camera a little fast, or frames placed one late after a long delay) put the
    // picture ahead of its time: one of them is left out, so the picture stays in step with the
    // sound. (A few early ones in a row are frames that came together after a stall, and all
    // keep their places.)
    const GstClockTime due = firstVideoTime + nextSlot * frameDuration;
    const GstClockTime early = pts < due ? due - pts : 0;
    if (nextSlot * frameDuration < GST_SECOND && early > 0 && early < frameDuration / 2) {
        firstVideoTime -= early;
        earlyFrames = 0;
    } else if (early > frameDuration / 4) {
        if (++earlyFrames >= kEarlyFramesBeforeSkip) {
            earlyFrames = 0;
            return std::nullopt;
        }
        return nextSlot;
    } else {
        earlyFrames = 0;
    }
    return PlaceByTime(pts);
}

void RecordingTimeline::WriteFrame(OwnedBuffer frame)
{
    frame.reset(gst_buffer_make_writable(frame.release()));
    GST_BUFFER_PTS(frame.get()) = GST_BUFFER_DTS(frame.get()) = nextSlot * frameDuration;
    GST_BUFFER_DURATION(frame.get()) = frameDuration;
    output.frame(std::move(frame));
    ++nextSlot;
    ++framesPlaced;
    PlacePendingSound();
    FillSoundBehindPicture();
}

void RecordingTimeline::MarkUntil(uint64_t slot)
{
    while (nextSlot < slot) {
        OwnedBuffer mark(gst_buffer_new());
        GST_BUFFER_PTS(mark.get()) = GST_BUFFER_DTS(mark.get()) = nextSlot * frameDuration;
        GST_BUFFER_DURATION(mark.get()) = frameDuration;
        output.frame(std::move(mark));
        ++nextSlot;
        ++placesMarked;
    }
}

uint64_t RecordingTimeline::StopSlot() const
{
    if (!GST_CLOCK_TIME_IS_VALID(stopRequest) || !GST_CLOCK_TIME_IS_VALID(firstVideoTime)
        || stopRequest <= firstVideoTime)
        return nextSlot;
    const uint64_t places = (stopRequest - firstVideoTime + frameDuration - 1) / frameDuration;
    return std::max(places, nextSlot);
}

void RecordingTimeline::PlaceSound(GstBuffer* block)
{
    std::lock_guard guard(lock);
    if (!withSound || audioClosed || failed)
        return;
    pendingSound.emplace_back(gst_buffer_ref(block));
    if (!GST_CLOCK_TIME_IS_VALID(firstVideoTime)) {
        while (pendingSound.size() > kMaxPendingSoundBlocks)
            pendingSound.pop_front();
    } else if (!videoClosed) {
        // Sound far ahead of the picture: the camera went quiet. Its places are marked, so the
        // sound is not held back without end and both streams keep their length.
        const GstClockTime pts = GST_BUFFER_PTS(block);
        const GstClockTime end = GST_CLOCK_TIME_IS_VALID(pts)
            ? pts + gst_util_uint64_scale_int(gst_buffer_get_size(block) / audioFrameBytes, GST_SECOND, audioRate)
            : GST_CLOCK_TIME_NONE;
        if (GST_CLOCK_TIME_IS_VALID(end) && end > firstVideoTime + nextSlot * frameDuration + kMaxSoundAhead) {
            PlaceHeldFrames(true);
            // Never past a stop already asked for: frames late by that much still end there.
            uint64_t quietUntil = (end - kMaxSoundAhead - firstVideoTime) / frameDuration;
            if (GST_CLOCK_TIME_IS_VALID(stopRequest))
                quietUntil = std::min(quietUntil, StopSlot());
            MarkUntil(quietUntil);
        }
    }
    PlacePendingSound();
}

void RecordingTimeline::PlacePendingSound()
{
    // Sound waits until the first frame fixes where the file begins, and goes no further than
    // the places the picture has filled: it can then always be cut where the picture ends.
    if (!withSound || audioClosed || !GST_CLOCK_TIME_IS_VALID(firstVideoTime))
        return;
    // Samples are written one after another as the microphone delivered them; their capture
    // times, counted from the first frame, keep that run in step with the picture.
    const guint64 wanted = PictureSamples();
    while (!pendingSound.empty() && audioSamplesWritten < wanted) {
        GstBuffer* block = pendingSound.front().get();
        const GstClockTime pts = GST_BUFFER_PTS(block);
        const gsize samples = gst_buffer_get_size(block) / audioFrameBytes;
        const GstClockTime end =
            GST_CLOCK_TIME_IS_VALID(pts) ? pts + gst_util_uint64_scale_int(samples, GST_SECOND, audioRate) : 0;
        if (!GST_CLOCK_TIME_IS_VALID(pts) || samples == 0 || end <= firstVideoTime) {
            pendingSound.pop_front();
            continue;
        }
        // Where this block's first sample belongs (negative: before the first frame).
        const gint64 stamped = pts >= firstVideoTime
            ? gint64(gst_util_uint64_scale_int_round(pts - firstVideoTime, audioRate, GST_SECOND))
            : -gint64(gst_util_uint64_scale_int_round(firstVideoTime - pts, audioRate, GST_SECOND));
        const SoundPlacement::Step step = soundPlacement->Place(stamped, audioSamplesWritten, samples);
        if (step.silence > 0) {
            const guint64 before = audioSamplesWritten;
            WriteSilence(std::min<guint64>(audioSamplesWritten + step.silence, wanted), step.gap);
            if (audioSamplesWritten == before)
                break;   // no memory for silence: the block waits
            continue;    // the block is placed again once the silence is in
        }
        if (step.repeat > 0)
            WriteRepeated(block, std::min<guint64>(step.repeat, wanted - audioSamplesWritten));
        const guint64 trimFront = std::min<guint64>(step.skip, samples);
        const guint64 take = std::min<guint64>(samples - trimFront, wanted - audioSamplesWritten);
        if (take > 0)
            if (GstBuffer* out = gst_audio_buffer_truncate(gst_buffer_ref(block), audioFrameBytes, gsize(trimFront),
                                                           gsize(take)))
                WriteSound(OwnedBuffer(out), take);
        OwnedBuffer placed = std::move(pendingSound.front());
        pendingSound.pop_front();
        if (trimFront + take < samples) {
            // The rest waits for the picture.
            GstBuffer* rest = gst_audio_buffer_truncate(placed.release(), audioFrameBytes, gsize(trimFront + take),
                                                        gsize(samples - trimFront - take));
            if (rest) {
                rest = gst_buffer_make_writable(rest);
                GST_BUFFER_PTS(rest) = pts + gst_util_uint64_scale_int(trimFront + take, GST_SECOND, audioRate);
                pendingSound.emplace_front(rest);
            }
            break;
        }
    }
    if (videoClosed && audioSamplesWritten >= wanted)
        CloseAudio();
}

void RecordingTimeline::FillSoundBehindPicture()
{
    // Sound that lags the picture by more than any microphone's latency is not coming (a
    // microphone slow to open, or one that stopped): silence stands in, or the muxer would
    // hold the picture back waiting for it until frames are lost. Once the source is gone,
    // silence follows the picture at once.
    if (!withSound || audioClosed || !pendingSound.empty() || !GST_CLOCK_TIME_IS_VALID(firstVideoTime))
        return;
    const guint64 picture = PictureSamples();
    const guint64 latest = soundEnded ? 0 : gst_util_uint64_scale_int(kMaxSoundBehind, audioRate, GST_SECOND);
    if (picture > audioSamplesWritten + latest)
        WriteSilence(picture - latest, soundPlacement->Started() || soundEnded);
}

void RecordingTimeline::EndSound()
{
    std::lock_guard guard(lock);
    soundEnded = true;
    PlacePendingSound();
    FillSoundBehindPicture();
}

guint64 RecordingTimeline::PictureSamples() const
{
    return gst_util_uint64_scale_int(nextSlot * frameDuration, audioRate, GST_SECOND);
}

void RecordingTimeline::WriteSound(OwnedBuffer block, guint64 samples)
{
    block.reset(gst_buffer_make_writable(block.release()));
    GST_BUFFER_PTS(block.get()) = gst_util_uint64_scale_int(audioSamplesWritten, GST_SECOND, audioRate);
    GST_BUFFER_DTS(block.get()) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(block.get()) = gst_util_uint64_scale_int(samples, GST_SECOND, audioRate);
    output.sound(std::move(block));
    audioSamplesWritten += samples;
}

void RecordingTimeline::WriteSilence(guint64 untilSample, bool gap)
{
    if (audioSamplesWritten >= untilSample)
        return;
    qCDebug(lcSession).noquote() << "no sound from" << double(audioSamplesWritten) / audioRate << "s to"
                                 << double(untilSample) / audioRate << "s - silence there";
    if (gap)
        soundMissingSamples += untilSample - audioSamplesWritten;
    while (audioSamplesWritten < untilSample) {
        const guint64 samples = std::min<guint64>(untilSample - audioSamplesWritten, guint64(audioRate) / 10);
        OwnedBuffer block = NewSoundBlock(samples, [this](guint8* data, gsize size) {
            gst_audio_format_info_fill_silence(audioInfo.finfo, data, size);
        });
        if (!block)
            return;
        WriteSound(std::move(block), samples);
        ++silenceBlocks;
    }
}

void RecordingTimeline::WriteRepeated(GstBuffer* block, guint64 samples)
{
    // The block's first sample, written again: the sound catches up with its time unheard.
    OwnedBuffer repeated = NewSoundBlock(samples, [this, block](guint8* data, gsize size) {
        for (gsize offset = 0; offset + gsize(audioFrameBytes) <= size; offset += gsize(audioFrameBytes))
            gst_buffer_extract(block, 0, data + offset, gsize(audioFrameBytes));
    });
    if (repeated)
        WriteSound(std::move(repeated), samples);
}

OwnedBuffer RecordingTimeline::NewSoundBlock(guint64 samples, const std::function<void(guint8*, gsize)>& fill) const
{
    OwnedBuffer block(gst_buffer_new_allocate(nullptr, gsize(samples * audioFrameBytes), nullptr));
    GstMapInfo map;
    if (!block || !gst_buffer_map(block.get(), &map, GST_MAP_WRITE))
        return nullptr;
    fill(map.data, map.size);
    gst_buffer_unmap(block.get(), &map);
    return block;
}

void RecordingTimeline::CloseVideo()
{
    if (videoClosed)
        return;
    videoClosed = true;
    output.pictureEnded();
    // The sound ends where the last place of the picture ends, so both streams last equally long.
    if (!GST_CLOCK_TIME_IS_VALID(firstVideoTime))
        CloseAudio();
    PlacePendingSound();
}

void RecordingTimeline::CloseAudio()
{
    if (audioClosed)
        return;
    // A sound source that fell silent or went away still leaves sound as long as the picture.
    if (withSound && !failed && GST_CLOCK_TIME_IS_VALID(firstVideoTime))
        WriteSilence(PictureSamples(), true);
    audioClosed = true;
    pendingSound.clear();
    if (withSound)
        output.soundEnded();
}

void RecordingTimeline::RequestStop(GstClockTime stopTime)
{
    std::lock_guard guard(lock);
    stopRequest = stopTime;
    if (GST_CLOCK_TIME_IS_VALID(firstVideoTime) && heldFrames.empty() && nextSlot >= StopSlot())
        CloseVideo();
}

void RecordingTimeline::CloseStreams()
{
    std::lock_guard guard(lock);
    if (!videoClosed && !failed && GST_CLOCK_TIME_IS_VALID(firstVideoTime)) {
        PlaceHeldFrames(true);
        MarkUntil(StopSlot());
    }
    CloseVideo();
    CloseAudio();
}

void RecordingTimeline::Fail()
{
    std::lock_guard guard(lock);
    failed = true;
    heldFrames.clear();
}

void RecordingTimeline::Abandon()
{
    std::lock_guard guard(lock);
    failed = videoClosed = audioClosed = true;
    heldFrames.clear();
    pendingSound.clear();
}
