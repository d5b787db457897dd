/*
 * Drives one recording at a time and any number of photos through the asynchronous CaptureSession.
 * ToggleRecording starts or stops by the CameraSelection state, and the session's
 * recordingStarted, recordingFinished, soundLost and photoTaken signals carry each outcome back to
 * the handlers here. The RecordingJournal note is written before the session is asked to record
 * and removed on every path that ends the attempt. Finished recordings and photos go to the
 * FileRevealer, with recordings held back in recordingsToReveal while any photo is still being
 * written so that a recording's own photo is shown first. The single-shot shutter timer keeps the
 * frozen picture on screen around each photo.
 */
#include "mainwindow/RecordingWorkflow.h"

#include "mainwindow/CameraSelection.h"
#include "mainwindow/MainWindowLog.h"
#include "mainwindow/OutputFileNames.h"
#include "mainwindow/OutputFolders.h"
#include "mainwindow/UserNotices.h"

#include "capture/session/StillImage.h"

#include <QMessageBox>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace mainwindow {

namespace {

// The folder a path lies in, for the user.
QString FolderOf(const QString& path)
{
    // Keeps the trailing slash: "/videos/a.mp4" gives "/videos/"; a path without any slash is
    // returned whole.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash + 1) : path;
}

}  // namespace

QString RecordingEndReason(SessionResult result)
{
    // Ok maps to an empty string, meaning there is no reason to show; any result not listed here,
    // such as NothingToDo or FileExists, gets the generic text.
    switch (result) {
    case SessionResult::Ok:
        return QString();
    case SessionResult::DeviceLost:
        return QStringLiteral("камера или микрофон отключены");
    case SessionResult::NoSpace:
        return QStringLiteral("на диске закончилось место");
    case SessionResult::FileFailed:
        return QStringLiteral("файл не удалось записать");
    case SessionResult::SoundFailed:
        return QStringLiteral("источник звука перестал работать");
    default:
        return QStringLiteral("ошибка записи");
    }
}

RecordingWorkflow::RecordingWorkflow(CaptureSession& session, CameraSelection& selection, WindowSurface& window,
                                     SkinButton& recordButton)
    : session(session), selection(selection), window(window), recordButton(recordButton),
      revealer(std::make_unique<FileRevealer>()), journal(std::make_unique<RecordingJournal>())
{
    // Each handler filters on its own: OnRecordingStarted and OnSoundLost ignore reports for a
    // path other than recordingPath, and OnPhotoTaken ignores paths not in photosUnderWay.
    connect(&session, &CaptureSession::recordingStarted, this, &RecordingWorkflow::OnRecordingStarted);
    connect(&session, &CaptureSession::recordingFinished, this,
            &RecordingWorkflow::OnRecordingFinished);
    connect(&session, &CaptureSession::soundLost, this, &RecordingWorkflow::OnSoundLost);
    connect(&session, &CaptureSession::photoTaken, this, &RecordingWorkflow::OnPhotoTaken);
    // Runs one kShutterMs period from the press; EndShutter restarts it once while a photo is
    // still being written, and OnPhotoTaken restarts or ends it when the photo's file is done.
    shutter.setSingleShot(true);
    shutter.setInterval(kShutterMs);
    connect(&shutter, &QTimer::timeout, this, &RecordingWorkflow::EndShutter);
}

RecordingWorkflow::~RecordingWorkflow() = default;

void RecordingWorkflow::SetRevealer(std::unique_ptr<FileRevealer> replacement)
{
    revealer = std::move(replacement);
}

void RecordingWorkflow::SetJournalFolder(const QString& folder)
{
    // A note held by the replaced journal stays on disk, since its destructor only closes the
    // descriptor.
    journal = std::make_unique<RecordingJournal>(folder);
}

ToggleOutcome RecordingWorkflow::ToggleRecording()
{
    // Previewing starts and recording stops; any other state, such as CaptureIdle while a stopped
    // recording is being finished, returns NothingToToggle with nothing changed.
    if (selection.CurrentState() == CapturePreview)
        return StartRecording();
    if (selection.CurrentState() == CaptureRecording)
        return StopRecording();
    return {ToggleResult::NothingToToggle, selection.CurrentState()};
}

ToggleOutcome RecordingWorkflow::StartRecording()
{
    // The free-space check comes before any change on screen; the button starts blinking only once
    // it has passed.
    if (!EnoughSpaceToRecord(freeSpace(videoFolder))) {
        ShowLowDiskWarning(window.NoticeOwner());
        return {ToggleResult::LowDisk, selection.CurrentState()};
    }
    recordButton.state = LookBlinkDark;
    if (const FolderOutcome folder = EnsureOutputFolder(videoFolder); !folder.Ready()) {
        const QString& folderProblem = folder.reason;
        recordButton.state = LookNormal;
        qCWarning(lcMainWindow).noquote() << "cannot make the video folder" << videoFolder << ":" << folderProblem;
        ShowFileNotCreated(window.NoticeOwner(), videoFolder, folderProblem);
        emit changed();
        return {ToggleResult::FileNotCreated, selection.CurrentState()};
    }
    // From here the state is CaptureRecording before the session has confirmed anything;
    // RecordingRefused or OnRecordingStarted puts it back if the start fails. The fields below are
    // reset so a previous recording's stop time, disk warning or sound source cannot carry into
    // this one.
    selection.RecordingAskedFor();
    stopRequestedMs = 0;
    lowDiskWarned = false;
    lowDiskWarning = nullptr;
    // -1 when recording without a sound filter, so the microphone-failure paths, gated on
    // recordingSound >= 0, are skipped.
    recordingSound = selection.CurrentSoundFilter() ? selection.CurrentSound() : -1;
    recordTicks = 0;
    recordStartTime = MonotonicMs();
    // The file is made here, under the first free name, and goes to the session open.
    CreatedFile created =
        CreateUniqueFile(videoFolder, kVideoPrefixFormat, kVideoFirstTail, kVideoFurtherFormat, today());
    // Set even when the file could not be made, so recordingPath names the latest attempt and late
    // session reports for an earlier file are ignored.
    recordingPath = created.path;
    ToggleResult result = ToggleResult::Started;
    if (!created.file.valid()) {
        const QString reason = QString::fromLocal8Bit(std::strerror(created.error));
        qCWarning(lcMainWindow).noquote() << "cannot create" << created.path << ":" << reason;
        // A full disk or an exceeded quota is reported as NoSpace, anything else as FileFailed;
        // RefuseRecording shows the file-not-created notice for both.
        const bool full = created.error == ENOSPC || created.error == EDQUOT;
        result = RefuseRecording(full ? SessionResult::NoSpace : SessionResult::FileFailed, created.path, reason);
    } else {
        // The note goes down before the session gets the file, so a crash during start-up still
        // leaves it behind; a failed Begin is ignored.
        journal->Begin(created.path);
        // A refusal given at once is handled here; a start that fails later arrives through
        // OnRecordingStarted instead.
        const SessionResult started = session.StartRecording(std::move(created.file), selection.CurrentSoundFilter());
        if (started != SessionResult::Ok)
            result = RefuseRecording(started, created.path, session.LastError());
    }
    emit changed();
    return {result, selection.CurrentState()};
}

ToggleResult RecordingWorkflow::RefuseRecording(SessionResult result, const QString& path, const QString& reason)
{
    // No recording will be written to the file, so its note goes first.
    journal->End();
    qCWarning(lcMainWindow).noquote() << "recording did not start:" << reason;
    selection.RecordingRefused();
    recordButton.state = LookNormal;
    // FileExists counts as a file problem with FileFailed and NoSpace; of the other results only
    // SoundFailed shows a notice and drops the microphone, the rest are logged and returned as
    // Refused.
    const bool noFile = result == SessionResult::FileFailed || result == SessionResult::NoSpace ||
                        result == SessionResult::FileExists;
    if (noFile)
        ShowFileNotCreated(window.NoticeOwner(), FolderOf(path), reason);
    else if (result == SessionResult::SoundFailed)
        GiveUpMicrophone(ShowRecordingNotStarted(window.NoticeOwner(), RecordingMicrophoneName()));
    return noFile ? ToggleResult::FileNotCreated : ToggleResult::Refused;
}

ToggleOutcome RecordingWorkflow::StopRecording()
{
    // finishing stays true until OnRecordingStarted or OnRecordingFinished reports on this
    // recording, and whichever of them clears it emits finishingEnded.
    selection.RecordingStopped();
    finishing = true;
    // Kept so TellHowItEnded measures the recording up to the stop request, not up to when the
    // file was finished.
    stopRequestedMs = MonotonicMs();
    recordTicks = 0;
    recordButton.state = LookNormal;
    if (session.StopRecording() == SessionResult::NothingToDo) {
        // The session had already ended it; its report is on the way or was lost with it.
        finishing = false;
        journal->End();
        selection.FollowThePicture("after the stop");
    }
    emit changed();
    // Emitted here only when the session had nothing left to stop; otherwise a session handler
    // emits it later.
    if (!finishing)
        emit finishingEnded();
    return {ToggleResult::Stopped, selection.CurrentState()};
}

void RecordingWorkflow::OnRecordingStarted(const RecordingStartOutcome& outcome)
{
    const SessionResult result = outcome.result;
    // A successful start is followed later by recordingFinished, and a report for an older file is
    // stale, so both return with nothing done.
    if (result == SessionResult::Ok || outcome.path != recordingPath)
        return;
    // The recording never began, and nothing more will come of it: this is its one outcome,
    // whether it was still starting or the user had already stopped it.
    journal->End();
    // Reads and clears finishing in one step: true means stop was pressed while the start was
    // still pending.
    const bool stoppedByUser = std::exchange(finishing, false);
    if (result == SessionResult::NothingToDo)
        qCInfo(lcMainWindow).noquote() << "recording stopped before it began:" << outcome.reason;
    else
        qCWarning(lcMainWindow).noquote() << "recording did not start:" << outcome.reason;
    // A camera that went away as the recording began counts as one lost while recording.
    if (selection.CurrentState() == CaptureRecording || stoppedByUser)
        selection.FollowThePicture("as the recording started");
    recordButton.state = LookNormal;
    recordTicks = 0;
    if (result == SessionResult::FileFailed || result == SessionResult::NoSpace)
        ShowFileNotCreated(window.NoticeOwner(), FolderOf(outcome.path), outcome.reason);
    else if (result == SessionResult::DeviceLost) {
        QMessageBox* box = ShowRecordingEnded(window.NoticeOwner(), QString(), EndReason(result));
        // When the picture is still there and a microphone was in use, the loss was the
        // microphone's, so it is dropped for later recordings, matching how EndReason names it.
        if (!session.SignalLost() && recordingSound >= 0)
            GiveUpMicrophone(box);
    } else if (result == SessionResult::SoundFailed)
        GiveUpMicrophone(ShowRecordingNotStarted(window.NoticeOwner(), RecordingMicrophoneName()));
    emit changed();
    if (stoppedByUser)
        emit finishingEnded();
}

void RecordingWorkflow::OnRecordingFinished(const RecordingOutcome& outcome)
{
    // The file is finished whatever the result, so the note goes before any notice is shown.
    journal->End();
    qCInfo(lcMainWindow).noquote() << "recording" << outcome.path << "finished:" << int(outcome.result)
                                   << outcome.reason << outcome.framesWritten << "frames written,"
                                   << outcome.framesLostToDisk << "dropped," << outcome.framesNotDelivered
                                   << "not delivered by the camera";
    const bool stoppedByUser = std::exchange(finishing, false);
    recordTicks = 0;
    recordButton.state = LookNormal;
    // The camera ran on through the recording: the picture is there as it was, or lost.
    if (stoppedByUser)
        selection.FollowThePicture("after the recording");
    else if (selection.CurrentState() == CaptureRecording)
        selection.FollowThePicture("during the recording");   // ended by the session itself
    // The reveal comes before the message and is deferred while any photo is still being written.
    RevealRecording(outcome.path);
    TellHowItEnded(outcome);
    emit changed();
    emit recordingDone(outcome.path, outcome.result);
    if (stoppedByUser)
        emit finishingEnded();
}

void RecordingWorkflow::TellHowItEnded(const RecordingOutcome& outcome)
{
    const SessionResult result = outcome.result;
    const QString& path = outcome.path;
    const quint64 frameSlots = outcome.FrameSlots();
    const quint64 framesLostToDisk = outcome.framesLostToDisk;
    // Ends at the stop request when there was one, otherwise now, for a recording ended by the
    // session itself: started at 10 000 ms and stopped at 70 000 ms gives 60 000 ms however late
    // the file was finished.
    const int64_t endMs = stopRequestedMs > 0 ? stopRequestedMs : MonotonicMs();
    const double lostSeconds = LostPictureSeconds(framesLostToDisk, frameSlots, endMs - recordStartTime);
    if (lostSeconds > 0)
        qCWarning(lcMainWindow).noquote() << framesLostToDisk << "of" << frameSlots << "frames of"
                                          << path << "never reached the disk in time (a slow disk):" << lostSeconds
                                          << "s of picture";
    const QString loss = lostSeconds > 0 ? LostPictureText(lostSeconds) : QString();
    const int64_t silenceMs = outcome.soundMissingMs;
    const QString silence = silenceMs > 0 ? MissingSoundText(silenceMs) : QString();
    // The free-space warning already told why a recording the disk watch stopped has ended.
    if (lowDiskWarned && (result == SessionResult::Ok || result == SessionResult::NoSpace)) {
        // lowDiskWarning is a QPointer and so is null once the user has closed the warning; the
        // loss and silence then get a box of their own, or none when nothing was lost.
        if (lowDiskWarning) {
            AddToNotice(lowDiskWarning, loss);
            AddToNotice(lowDiskWarning, silence);
        } else if (lostSeconds > 0) {
            AddToNotice(ShowLostPicture(window.NoticeOwner(), path, lostSeconds), silence);
        } else if (!silence.isEmpty()) {
            ShowMissingSound(window.NoticeOwner(), path, silenceMs);
        }
        return;
    }
    // Any other early end gets one box with its reason; loss and silence are empty strings when
    // nothing went missing.
    if (result != SessionResult::Ok) {
        QMessageBox* box = ShowRecordingEnded(window.NoticeOwner(), path, EndReason(result));
        AddToNotice(box, loss);
        AddToNotice(box, silence);
        if (result == SessionResult::DeviceLost && !session.SignalLost() && recordingSound >= 0)
            GiveUpMicrophone(box);
        return;
    }
    // A complete recording shows a notice only when picture or sound went missing.
    if (lostSeconds > 0)
        AddToNotice(ShowLostPicture(window.NoticeOwner(), path, lostSeconds), silence);
    else if (!silence.isEmpty())
        ShowMissingSound(window.NoticeOwner(), path, silenceMs);
}

void RecordingWorkflow::OnSoundLost(const QString& path, const QString& reason)
{
    // A sound loss reported for an earlier recording is ignored.
    if (path != recordingPath)
        return;
    qCWarning(lcMainWindow).noquote() << "the microphone of" << path << "stopped, the recording goes on:" << reason;
    GiveUpMicrophone(ShowMicrophoneLost(window.NoticeOwner(), RecordingMicrophoneName()));
}

QString RecordingWorkflow::RecordingMicrophoneName() const
{
    // The source list may have changed since the recording began, so the index is checked against
    // it; -1 or out of range gives an empty name.
    if (recordingSound >= 0 && recordingSound < int(selection.SoundSources().size()))
        return selection.SoundSources()[recordingSound].friendlyName;
    return QString();
}

QString RecordingWorkflow::EndReason(SessionResult result) const
{
    if (result == SessionResult::DeviceLost) {
        // The session keeps the picture's loss; a recording that lost its sound only had a
        // microphone fail.
        if (!session.SignalLost() && recordingSound >= 0)
            return QStringLiteral("микрофон «%1» перестал работать").arg(RecordingMicrophoneName());
        // The camera is named only when the session says the picture was lost and the index is
        // valid; otherwise the text from RecordingEndReason is used.
        const int camera = selection.CurrentCamera();
        if (session.SignalLost() && camera >= 0 && camera < int(selection.Cameras().size()))
            return QStringLiteral("камера «%1» перестала работать").arg(selection.Cameras()[camera].friendlyName);
    }
    return RecordingEndReason(result);
}

void RecordingWorkflow::GiveUpMicrophone(QMessageBox* notice)
{
    qCWarning(lcMainWindow).noquote() << "the microphone" << RecordingMicrophoneName()
                                      << "failed: the next recordings go without sound";
    // The current choice is dropped only if it is still the microphone that failed; a source
    // picked since then stays.
    if (selection.CurrentSound() == recordingSound)
        selection.DropSound();
    AddToNotice(notice, QStringLiteral("Следующие записи будут без звука; микрофон можно выбрать снова."));
}

PhotoStart RecordingWorkflow::TakePhoto()
{
    // Without a preview host nothing is frozen and the shutter timer is left alone.
    if (!previewHost)
        return PhotoStart::NoPicture;
    // The picture freezes and is repainted before the session is asked, so it freezes on every
    // press with a host, and the shutter runs even when StartPhoto then fails.
    GrabWindowImage(previewHost, frozenFrame);
    snapshotInProgress = true;
    window.RepaintNow();

    const PhotoStart start = StartPhoto(selection.CaptureSize());
    // The frozen picture and the shutter stay on show for a while; the window runs on, and the
    // photo is converted and written meanwhile.
    shutterExtended = false;
    shutter.start();
    emit changed();
    return start;
}

PhotoStart RecordingWorkflow::StartPhoto(QSize size)
{
    if (!session.HasStillFrame()) {
        qCWarning(lcMainWindow).noquote() << "no photo: no camera frame";
        return PhotoStart::NoPicture;
    }
    // Checked before any folder or file is made, so a missing encoder leaves no empty file behind.
    if (jpegEncoderClsid.isEmpty())
        return PhotoStart::NoEncoder;
    if (const FolderOutcome folder = EnsureOutputFolder(photoFolder); !folder.Ready()) {
        const QString& folderProblem = folder.reason;
        ShowFileNotCreated(window.NoticeOwner(), photoFolder, folderProblem);
        return PhotoStart::FileNotCreated;
    }
    CreatedFile created =
        CreateUniqueFile(photoFolder, kPhotoPrefixFormat, kPhotoFirstTail, kPhotoFurtherFormat, today());
    if (!created.file.valid()) {
        const QString reason = QString::fromLocal8Bit(std::strerror(created.error));
        qCWarning(lcMainWindow).noquote() << "cannot create" << created.path << ":" << reason;
        ShowFileNotCreated(window.NoticeOwner(), photoFolder, reason);
        return PhotoStart::FileNotCreated;
    }
    // Entered before the session call because the photoTaken outcome carries only the path;
    // whether the photo belongs to the running recording is fixed here, at the press.
    photosUnderWay.push_back({created.path, selection.CurrentState() == CaptureRecording});
    if (session.TakePhoto(size, std::move(created.file), jpegEncoderClsid) != SessionResult::Ok) {
        // No outcome will come for a refused photo, so its entry is removed again.
        photosUnderWay.pop_back();
        qCWarning(lcMainWindow).noquote() << "no photo:" << session.LastError();
        return PhotoStart::Refused;
    }
    return PhotoStart::UnderWay;
}

void RecordingWorkflow::OnPhotoTaken(const PhotoOutcome& outcome)
{
    const QString& path = outcome.path;
    // Outcomes whose path is not listed, already handled or never started here, are ignored.
    const auto photo = std::find_if(photosUnderWay.begin(), photosUnderWay.end(),
                                    [&](const PhotoUnderWay& p) { return p.path == path; });
    if (photo == photosUnderWay.end())
        return;
    const bool ofTheRecording = photo->ofTheRecording;
    photosUnderWay.erase(photo);
    if (outcome.result == SessionResult::Ok) {
        qCInfo(lcMainWindow).noquote() << "photo" << path << "saved," << outcome.size.width() << "x"
                                       << outcome.size.height();
        lastPhotoPath = path;
        // A photo of a running recording waits for its end; any other (previewing, or while
        // the last recording is still being finished) follows the first-photo rule, unless a
        // photo of that recording is still waiting: it is not the first then.
        if (ofTheRecording) {
            // Only the last photo of a recording is kept for showing; an earlier one is
            // overwritten.
            photoRevealPending = true;
            photoOfTheRecording = path;
        } else if (!photoShownInExplorer && !photoRevealPending) {
            revealer->RevealInExplorer(path);
            photoShownInExplorer = true;
        }
    } else {
        qCWarning(lcMainWindow).noquote() << "photo" << path << "not written:" << outcome.reason;
        if (outcome.result == SessionResult::FileFailed)
            ShowFileNotCreated(window.NoticeOwner(), photoFolder, QStringLiteral("Файл не удалось записать."));
    }
    // Only once no photo is being written. The list is swapped out first, so RevealRecording,
    // finding no photo under way, shows each deferred recording at once instead of queueing it
    // again.
    if (photosUnderWay.empty()) {
        for (const QString& recording : std::exchange(recordingsToReveal, {}))
            RevealRecording(recording);
        // The frozen picture shows its full time once the photo is written, as long as the
        // photo took at most.
        if (shutterExtended)
            EndShutter();
        else if (snapshotInProgress)
            shutter.start();
    }
    emit changed();
}

void RecordingWorkflow::RevealRecording(const QString& path)
{
    // A photo still being written may be the recording's own: the recording is shown after it.
    if (!photosUnderWay.empty()) {
        recordingsToReveal.push_back(path);
        return;
    }
    // The recording's photo is shown once, ahead of the recording, and also counts as the first
    // photo shown.
    if (photoRevealPending) {
        revealer->RevealInExplorer(photoOfTheRecording);
        photoShownInExplorer = true;
        photoRevealPending = false;
    }
    revealer->RevealInExplorer(path);
}

void RecordingWorkflow::EndShutter()
{
    // The picture stays frozen until the photo is written, as long again at most: a slow disk
    // does not hold the picture for long.
    if (!photosUnderWay.empty() && !shutterExtended) {
        shutterExtended = true;
        shutter.start();
        return;
    }
    // stop() also covers a call from OnPhotoTaken while the timer is still running; clearing
    // frozenFrame lets the live picture be painted again.
    shutterExtended = false;
    shutter.stop();
    frozenFrame = QImage();
    snapshotInProgress = false;
    window.RepaintNow();
}

void RecordingWorkflow::WatchDiskSpace()
{
    // Does nothing outside a recording, so once the stop below has taken the state out of
    // CaptureRecording, later ticks do not warn again.
    if (selection.CurrentState() != CaptureRecording)
        return;
    if (EnoughSpaceToRecord(freeSpace(videoFolder)))
        return;
    StopRecording();
    // Set after the stop request and read by TellHowItEnded when the finish report arrives, so the
    // recording's losses are added to this warning instead of a second box.
    lowDiskWarned = true;
    lowDiskWarning = ShowLowDiskWarning(window.NoticeOwner());
}

}  // namespace mainwindow
