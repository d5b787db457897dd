#include "mainwindow/RecordingWorkflow.h"

#include "mainwindow/CameraSelection.h"
#include "mainwindow/MainWindowLog.h"
#include "mainwindow/OutputFileNames.h"
#include "mainwindow/OutputFolders.h"
#include "mainwindow/UserNotices.h"

#include "capture/session/StillImage.h"

#include <QFile>
#include <QMessageBox>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <unistd.h>

namespace mainwindow {

namespace {

// The folder a path lies in, for the user.
QString FolderOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash + 1) : path;
}

}  // namespace

QString RecordingEndReason(int result)
{
    switch (result) {
    case SessionOk:
        return QString();
    case SessionDeviceLost:
        return QStringLiteral("камера или микрофон отключены");
    case SessionNoSpace:
        return QStringLiteral("на диске закончилось место");
    case SessionFileFailed:
        return QStringLiteral("файл не удалось записать");
    case SessionSoundFailed:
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
    connect(&session, &CaptureSession::recordingStarted, this, &RecordingWorkflow::OnRecordingStarted);
    connect(&session, &CaptureSession::recordingFinished, this,
            &RecordingWorkflow::OnRecordingFinished);
    connect(&session, &CaptureSession::soundLost, this, &RecordingWorkflow::OnSoundLost);
    connect(&session, &CaptureSession::soundIncomplete, this, &RecordingWorkflow::OnSoundIncomplete);
    connect(&session, &CaptureSession::photoTaken, this, &RecordingWorkflow::OnPhotoTaken);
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
    journal = std::make_unique<RecordingJournal>(folder);
}

int RecordingWorkflow::ToggleRecording()
{
    if (selection.CurrentState() == CapturePreview)
        return StartRecording();
    if (selection.CurrentState() == CaptureRecording)
        return StopRecording();
    return selection.CurrentState();
}

int RecordingWorkflow::StartRecording()
{
    if (!EnoughSpaceToRecord(freeSpace(videoFolder))) {
        ShowLowDiskWarning(window.NoticeOwner());
        return selection.CurrentState();
    }
    recordButton.state = LookBlinkDark;
    QString folderProblem;
    if (!EnsureOutputFolder(videoFolder, &folderProblem)) {
        recordButton.state = LookNormal;
        qCWarning(lcMainWindow).noquote() << "cannot make the video folder" << videoFolder << ":" << folderProblem;
        ShowFileNotCreated(window.NoticeOwner(), videoFolder, folderProblem);
        emit changed();
        return selection.CurrentState();
    }
    selection.SetState(CaptureRecording);
    stopRequestedMs = 0;
    lowDiskWarned = false;
    lowDiskWarning = nullptr;
    recordingSound = selection.CurrentSoundFilter() ? selection.CurrentSound() : -1;
    // The file is made here, under the first free name, and goes to the session open.
    const CreatedFile file =
        CreateUniqueFile(videoFolder, kVideoPrefixFormat, kVideoFirstTail, kVideoFurtherFormat, today());
    int result = SessionFileFailed;
    QString reason;
    if (file.fd >= 0) {
        journal->Begin(file.path);
        result = session.StartRecording(file.fd, file.path, selection.CurrentSoundFilter());
        reason = session.LastError();
    } else {
        reason = QString::fromLocal8Bit(std::strerror(file.error));
        result = file.error == ENOSPC || file.error == EDQUOT ? SessionNoSpace : SessionFileFailed;
        qCWarning(lcMainWindow).noquote() << "cannot create" << file.path << ":" << reason;
    }
    recordTicks = 0;
    recordStartTime = MonotonicMs();
    recordingPath = file.path;
    if (result != SessionOk) {
        journal->End();
        qCWarning(lcMainWindow).noquote() << "recording did not start:" << reason;
        BackToPreview();
        if (result == SessionFileFailed || result == SessionNoSpace || result == SessionFileExists)
            ShowFileNotCreated(window.NoticeOwner(), FolderOf(file.path), reason);
        else if (result == SessionSoundFailed)
            GiveUpMicrophone(ShowRecordingNotStarted(window.NoticeOwner(), RecordingMicrophoneName()));
    }
    emit changed();
    return selection.CurrentState();
}

int RecordingWorkflow::StopRecording()
{
    selection.SetState(CaptureIdle);
    finishing = true;
    stopRequestedMs = MonotonicMs();
    recordTicks = 0;
    recordButton.state = LookNormal;
    if (session.StopRecording() == SessionNothingToDo) {
        // The session had already ended it; its report is on the way or was lost with it.
        finishing = false;
        journal->End();
        selection.FollowThePicture("after the stop");
    }
    emit changed();
    return selection.CurrentState();
}

void RecordingWorkflow::BackToPreview()
{
    selection.SetState(CapturePreview);
    recordButton.state = LookNormal;
}

void RecordingWorkflow::OnRecordingStarted(int result, const QString& path, const QString& reason)
{
    if (result == SessionOk || path != recordingPath)
        return;
    // The recording never began, and nothing more will come of it: this is its one outcome,
    // whether it was still starting or the user had already stopped it.
    journal->End();
    const bool stoppedByUser = std::exchange(finishing, false);
    if (result == SessionNothingToDo)
        qCInfo(lcMainWindow).noquote() << "recording stopped before it began:" << reason;
    else
        qCWarning(lcMainWindow).noquote() << "recording did not start:" << reason;
    // A camera that went away as the recording began counts as one lost while recording.
    if (selection.CurrentState() == CaptureRecording || stoppedByUser)
        selection.FollowThePicture("as the recording started");
    recordButton.state = LookNormal;
    recordTicks = 0;
    if (result == SessionFileFailed || result == SessionNoSpace)
        ShowFileNotCreated(window.NoticeOwner(), FolderOf(path), reason);
    else if (result == SessionDeviceLost) {
        QMessageBox* box = ShowRecordingEnded(window.NoticeOwner(), QString(), EndReason(result));
        if (!session.SignalLost() && recordingSound >= 0)
            GiveUpMicrophone(box);
    } else if (result == SessionSoundFailed)
        GiveUpMicrophone(ShowRecordingNotStarted(window.NoticeOwner(), RecordingMicrophoneName()));
    emit changed();
}

void RecordingWorkflow::OnRecordingFinished(int result, const QString& path, const QString& reason,
                                            quint64 framesWritten, quint64 framesDropped, bool,
                                            quint64 framesLostToDisk)
{
    journal->End();
    qCInfo(lcMainWindow).noquote() << "recording" << path << "finished:" << result << reason << framesWritten
                                   << "frames written," << framesLostToDisk << "dropped,"
                                   << framesDropped - std::min(framesDropped, framesLostToDisk)
                                   << "not delivered by the camera";
    const bool stoppedByUser = finishing;
    finishing = false;
    recordTicks = 0;
    recordButton.state = LookNormal;
    // The camera ran on through the recording: the picture is there as it was, or lost.
    if (stoppedByUser)
        selection.FollowThePicture("after the recording");
    else if (selection.CurrentState() == CaptureRecording)
        selection.FollowThePicture("during the recording");   // ended by the session itself
    RevealRecording(path);
    TellHowItEnded(result, path, framesWritten + framesDropped, framesLostToDisk);
    emit changed();
    emit recordingDone(path, result);
}

void RecordingWorkflow::TellHowItEnded(int result, const QString& path, quint64 frameSlots,
                                       quint64 framesLostToDisk)
{
    const int64_t endMs = stopRequestedMs > 0 ? stopRequestedMs : MonotonicMs();
    const double lostSeconds = LostPictureSeconds(framesLostToDisk, frameSlots, endMs - recordStartTime);
    if (lostSeconds > 0)
        qCWarning(lcMainWindow).noquote() << framesLostToDisk << "of" << frameSlots << "frames of"
                                          << path << "never reached the disk in time (a slow disk):" << lostSeconds
                                          << "s of picture";
    const QString loss = lostSeconds > 0 ? LostPictureText(lostSeconds) : QString();
    const int64_t silenceMs = std::exchange(missingSoundMs, 0);
    const QString silence = silenceMs > 0 ? MissingSoundText(silenceMs) : QString();
    // The free-space warning already told why a recording the disk watch stopped has ended.
    if (lowDiskWarned && (result == SessionOk || result == SessionNoSpace)) {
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
    if (result != SessionOk) {
        QMessageBox* box = ShowRecordingEnded(window.NoticeOwner(), path, EndReason(result));
        AddToNotice(box, loss);
        AddToNotice(box, silence);
        if (result == SessionDeviceLost && !session.SignalLost() && recordingSound >= 0)
            GiveUpMicrophone(box);
        return;
    }
    if (lostSeconds > 0)
        AddToNotice(ShowLostPicture(window.NoticeOwner(), path, lostSeconds), silence);
    else if (!silence.isEmpty())
        ShowMissingSound(window.NoticeOwner(), path, silenceMs);
}

void RecordingWorkflow::OnSoundLost(const QString& path, const QString& reason)
{
    if (path != recordingPath)
        return;
    qCWarning(lcMainWindow).noquote() << "the microphone of" << path << "stopped, the recording goes on:" << reason;
    GiveUpMicrophone(ShowMicrophoneLost(window.NoticeOwner(), RecordingMicrophoneName()));
}

void RecordingWorkflow::OnSoundIncomplete(const QString& path, qint64 missingMs)
{
    if (path == recordingPath)
        missingSoundMs = missingMs;
}

QString RecordingWorkflow::RecordingMicrophoneName() const
{
    if (recordingSound >= 0 && recordingSound < int(selection.SoundSources().size()))
        return selection.SoundSources()[recordingSound].friendlyName;
    return QString();
}

QString RecordingWorkflow::EndReason(int result) const
{
    if (result == SessionDeviceLost) {
        // The session keeps the picture's loss; a recording that lost its sound only had a
        // microphone fail.
        if (!session.SignalLost() && recordingSound >= 0)
            return QStringLiteral("микрофон «%1» перестал работать").arg(RecordingMicrophoneName());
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
    if (selection.CurrentSound() == recordingSound)
        selection.DropSound();
    AddToNotice(notice, QStringLiteral("Следующие записи будут без звука; микрофон можно выбрать снова."));
}

bool RecordingWorkflow::TakePhoto()
{
    if (!previewHost)
        return false;
    GrabWindowImage(previewHost, frozenFrame);
    snapshotInProgress = true;
    window.RepaintNow();

    const bool underWay = StartPhoto(selection.CaptureSize());
    // The frozen picture and the shutter stay on show for a while; the window runs on, and the
    // photo is converted and written meanwhile.
    shutterExtended = false;
    shutter.start();
    emit changed();
    return underWay;
}

bool RecordingWorkflow::StartPhoto(QSize size)
{
    if (!session.HasStillFrame()) {
        qCWarning(lcMainWindow).noquote() << "no photo: no camera frame";
        return false;
    }
    if (jpegEncoderClsid.isEmpty())
        return false;
    QString folderProblem;
    if (!EnsureOutputFolder(photoFolder, &folderProblem)) {
        ShowFileNotCreated(window.NoticeOwner(), photoFolder, folderProblem);
        return false;
    }
    const CreatedFile created =
        CreateUniqueFile(photoFolder, kPhotoPrefixFormat, kPhotoFirstTail, kPhotoFurtherFormat, today());
    if (created.fd < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(created.error));
        qCWarning(lcMainWindow).noquote() << "cannot create" << created.path << ":" << reason;
        ShowFileNotCreated(window.NoticeOwner(), photoFolder, reason);
        return false;
    }
    photosUnderWay.push_back({created.path, selection.CurrentState() == CaptureRecording});
    if (session.TakePhoto(size, created.fd, created.path, jpegEncoderClsid) != SessionOk) {
        photosUnderWay.pop_back();
        qCWarning(lcMainWindow).noquote() << "no photo:" << session.LastError();
        return false;
    }
    return true;
}

void RecordingWorkflow::OnPhotoTaken(int result, const QString& path, QSize size, const QString& reason)
{
    const auto photo = std::find_if(photosUnderWay.begin(), photosUnderWay.end(),
                                    [&](const PhotoUnderWay& p) { return p.path == path; });
    if (photo == photosUnderWay.end())
        return;
    const bool ofTheRecording = photo->ofTheRecording;
    photosUnderWay.erase(photo);
    if (result == SessionOk) {
        qCInfo(lcMainWindow).noquote() << "photo" << path << "saved," << size.width() << "x" << size.height();
        lastPhotoPath = path;
        // A photo of a running recording waits for its end; any other (previewing, or while
        // the last recording is still being finished) follows the first-photo rule, unless a
        // photo of that recording is still waiting: it is not the first then.
        if (ofTheRecording) {
            photoRevealPending = true;
            photoOfTheRecording = path;
        } else if (!photoShownInExplorer && !photoRevealPending) {
            revealer->RevealInExplorer(path);
            photoShownInExplorer = true;
        }
    } else {
        qCWarning(lcMainWindow).noquote() << "photo" << path << "not written:" << reason;
        if (result == SessionFileFailed)
            ShowFileNotCreated(window.NoticeOwner(), photoFolder, QStringLiteral("Файл не удалось записать."));
    }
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
    shutterExtended = false;
    shutter.stop();
    frozenFrame = QImage();
    snapshotInProgress = false;
    window.RepaintNow();
}

void RecordingWorkflow::WatchDiskSpace()
{
    if (selection.CurrentState() != CaptureRecording)
        return;
    if (EnoughSpaceToRecord(freeSpace(videoFolder)))
        return;
    StopRecording();
    lowDiskWarned = true;
    lowDiskWarning = ShowLowDiskWarning(window.NoticeOwner());
}

}  // namespace mainwindow
