#include "mainwindow/RecordingWorkflow.h"

#include "mainwindow/CameraSelection.h"
#include "mainwindow/MainWindowLog.h"
#include "mainwindow/OutputFileNames.h"
#include "mainwindow/OutputFolders.h"
#include "mainwindow/UserNotices.h"

#include "capture/session/StillImage.h"
#include "skin/CPNGDialog.h"

#include <QFile>
#include <QMessageBox>
#include <QWidget>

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

void Repaint(QWidget& window)
{
    // The skinned window composes at once where it can, so a look is on screen before a wait.
    if (auto* skinned = qobject_cast<CPNGDialog*>(&window))
        skinned->UpdateLayered();
    else
        window.update();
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

RecordingWorkflow::RecordingWorkflow(MainWindowState& state, CameraSelection& selection, QWidget& window)
    : state(state), selection(selection), window(window),
      revealer(std::make_unique<FileRevealer>()), journal(std::make_unique<RecordingJournal>())
{
    connect(&state.captureSession, &CaptureSession::recordingStarted, this, &RecordingWorkflow::OnRecordingStarted);
    connect(&state.captureSession, &CaptureSession::recordingFinished, this,
            &RecordingWorkflow::OnRecordingFinished);
    connect(&state.captureSession, &CaptureSession::photoTaken, this, &RecordingWorkflow::OnPhotoTaken);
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
    if (state.captureState == CapturePreview)
        return StartRecording();
    if (state.captureState == CaptureRecording)
        return StopRecording();
    return state.captureState;
}

int RecordingWorkflow::StartRecording()
{
    if (!EnoughSpaceToRecord(freeSpace(state.videoFolder))) {
        ShowLowDiskWarning(&window);
        return state.captureState;
    }
    state.buttons[recordButton].state = 3;
    QString folderProblem;
    if (!EnsureOutputFolder(state.videoFolder, &folderProblem)) {
        state.buttons[recordButton].state = 0;
        qCWarning(lcMainWindow).noquote() << "cannot make the video folder" << state.videoFolder << ":" << folderProblem;
        ShowFileNotCreated(&window, state.videoFolder, folderProblem);
        emit changed();
        return state.captureState;
    }
    state.captureState = CaptureRecording;
    stopRequestedMs = 0;
    lowDiskWarned = false;
    lowDiskWarning = nullptr;
    recordingSound = CurrentSoundFilter(state) ? state.currentSound : -1;
    // The file is made here, under the first free name, and goes to the session open.
    const CreatedFile file =
        CreateUniqueFile(state.videoFolder, kVideoPrefixFormat, kVideoFirstTail, kVideoFurtherFormat, today());
    int result = SessionFileFailed;
    QString reason;
    if (file.fd >= 0) {
        journal->Begin(file.path);
        result = state.captureSession.StartRecording(file.fd, file.path, CurrentSoundFilter(state));
        reason = state.captureSession.LastError();
    } else {
        reason = QString::fromLocal8Bit(std::strerror(file.error));
        result = file.error == ENOSPC || file.error == EDQUOT ? SessionNoSpace : SessionFileFailed;
        qCWarning(lcMainWindow).noquote() << "cannot create" << file.path << ":" << reason;
    }
    state.recordTicks = 0;
    state.recordStartTime = MonotonicMs();
    state.recordingPath = file.path;
    if (result != SessionOk) {
        journal->End();
        qCWarning(lcMainWindow).noquote() << "recording did not start:" << reason;
        BackToPreview();
        if (result == SessionFileFailed || result == SessionNoSpace || result == SessionFileExists)
            ShowFileNotCreated(&window, FolderOf(file.path), reason);
        else if (result == SessionSoundFailed)
            GiveUpMicrophone(ShowRecordingNotStarted(&window, RecordingMicrophoneName()));
    }
    emit changed();
    return state.captureState;
}

int RecordingWorkflow::StopRecording()
{
    state.captureState = CaptureIdle;
    finishing = true;
    stopRequestedMs = MonotonicMs();
    state.recordTicks = 0;
    state.buttons[recordButton].state = 0;
    if (state.captureSession.StopRecording() == SessionNothingToDo) {
        // The session had already ended it; its report is on the way or was lost with it.
        finishing = false;
        journal->End();
        FollowThePicture("after the stop");
    }
    emit changed();
    return state.captureState;
}

void RecordingWorkflow::BackToPreview()
{
    state.captureState = CapturePreview;
    state.buttons[recordButton].state = 0;
}

void RecordingWorkflow::OnRecordingStarted(int result, const QString& path, const QString& reason)
{
    if (result == SessionOk || path != state.recordingPath)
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
    if (state.captureState == CaptureRecording || stoppedByUser)
        FollowThePicture("as the recording started");
    state.buttons[recordButton].state = 0;
    state.recordTicks = 0;
    if (result == SessionFileFailed || result == SessionNoSpace)
        ShowFileNotCreated(&window, FolderOf(path), reason);
    else if (result == SessionDeviceLost) {
        QMessageBox* box = ShowRecordingEnded(&window, QString(), EndReason(result));
        if (!state.captureSession.SignalLost() && recordingSound >= 0)
            GiveUpMicrophone(box);
    } else if (result == SessionSoundFailed)
        GiveUpMicrophone(ShowRecordingNotStarted(&window, RecordingMicrophoneName()));
    emit changed();
}

void RecordingWorkflow::FollowThePicture(const char* when)
{
    if (state.captureSession.SignalLost()) {
        qCInfo(lcMainWindow) << "no signal: the camera was lost" << when;
        state.captureState = CaptureNoSignal;
        if (state.previewHost)
            state.previewHost->clear();
    } else {
        state.captureState = CapturePreview;
    }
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
    state.recordTicks = 0;
    state.buttons[recordButton].state = 0;
    // The camera ran on through the recording: the picture is there as it was, or lost.
    if (stoppedByUser)
        FollowThePicture("after the recording");
    else if (state.captureState == CaptureRecording)
        FollowThePicture("during the recording");   // ended by the session itself
    RevealRecording(path);
    TellHowItEnded(result, path, framesWritten + framesDropped, framesLostToDisk);
    emit changed();
    emit recordingDone(path, result);
}

void RecordingWorkflow::TellHowItEnded(int result, const QString& path, quint64 frameSlots,
                                       quint64 framesLostToDisk)
{
    const int64_t endMs = stopRequestedMs > 0 ? stopRequestedMs : MonotonicMs();
    const double lostSeconds = LostPictureSeconds(framesLostToDisk, frameSlots, endMs - state.recordStartTime);
    if (lostSeconds > 0)
        qCWarning(lcMainWindow).noquote() << framesLostToDisk << "of" << frameSlots << "frames of"
                                          << path << "never reached the disk in time (a slow disk):" << lostSeconds
                                          << "s of picture";
    const QString loss = lostSeconds > 0 ? LostPictureText(lostSeconds) : QString();
    // The free-space warning already told why a recording the disk watch stopped has ended.
    if (lowDiskWarned && (result == SessionOk || result == SessionNoSpace)) {
        if (lowDiskWarning)
            AddToNotice(lowDiskWarning, loss);
        else if (lostSeconds > 0)
            ShowLostPicture(&window, path, lostSeconds);
        return;
    }
    if (result != SessionOk) {
        QMessageBox* box = ShowRecordingEnded(&window, path, EndReason(result));
        AddToNotice(box, loss);
        if (result == SessionDeviceLost && !state.captureSession.SignalLost() && recordingSound >= 0)
            GiveUpMicrophone(box);
        return;
    }
    if (lostSeconds > 0)
        ShowLostPicture(&window, path, lostSeconds);
}

QString RecordingWorkflow::RecordingMicrophoneName() const
{
    if (recordingSound >= 0 && recordingSound < int(state.soundSources.size()))
        return state.soundSources[recordingSound].friendlyName;
    return QString();
}

QString RecordingWorkflow::EndReason(int result) const
{
    if (result == SessionDeviceLost) {
        // The session keeps the picture's loss; a recording that lost its sound only had a
        // microphone fail.
        if (!state.captureSession.SignalLost() && recordingSound >= 0)
            return QStringLiteral("микрофон «%1» перестал работать").arg(RecordingMicrophoneName());
        const int camera = state.currentCamera;
        if (state.captureSession.SignalLost() && camera >= 0 && camera < int(state.cameras.size()))
            return QStringLiteral("камера «%1» перестала работать").arg(state.cameras[camera].friendlyName);
    }
    return RecordingEndReason(result);
}

void RecordingWorkflow::GiveUpMicrophone(QMessageBox* notice)
{
    qCWarning(lcMainWindow).noquote() << "the microphone" << RecordingMicrophoneName()
                                      << "failed: the next recordings go without sound";
    if (state.currentSound == recordingSound) {
        selection.SelectSound(-1);
        state.soundMenu.selectedItem = 0;   // "Без звука", so the menu does not choose it again
    }
    AddToNotice(notice, QStringLiteral("Следующие записи будут без звука; микрофон можно выбрать снова."));
}

bool RecordingWorkflow::TakePhoto()
{
    if (!state.previewHost)
        return false;
    GrabWindowImage(state.previewHost.get(), state.frozenFrame);
    state.snapshotInProgress = true;
    Repaint(window);

    QSize size(1024, 768);
    if (state.currentResolution >= 0 && state.currentResolution < int(state.resolutionList.size()))
        size = QSize(state.resolutionList[state.currentResolution].width,
                     state.resolutionList[state.currentResolution].height);
    const bool underWay = StartPhoto(size);
    // The frozen picture and the shutter stay on show for a while; the window runs on, and the
    // photo is converted and written meanwhile.
    shutterExtended = false;
    shutter.start();
    emit changed();
    return underWay;
}

bool RecordingWorkflow::StartPhoto(QSize size)
{
    if (!state.captureSession.HasStillFrame()) {
        qCWarning(lcMainWindow).noquote() << "no photo: no camera frame";
        return false;
    }
    if (state.jpegEncoderClsid.isEmpty())
        return false;
    QString folderProblem;
    if (!EnsureOutputFolder(state.photoFolder, &folderProblem)) {
        ShowFileNotCreated(&window, state.photoFolder, folderProblem);
        return false;
    }
    const CreatedFile created =
        CreateUniqueFile(state.photoFolder, kPhotoPrefixFormat, kPhotoFirstTail, kPhotoFurtherFormat, today());
    if (created.fd < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(created.error));
        qCWarning(lcMainWindow).noquote() << "cannot create" << created.path << ":" << reason;
        ShowFileNotCreated(&window, state.photoFolder, reason);
        return false;
    }
    photosUnderWay.push_back({created.path, state.captureState == CaptureRecording});
    if (state.captureSession.TakePhoto(size, created.fd, created.path, state.jpegEncoderClsid) != SessionOk) {
        photosUnderWay.pop_back();
        qCWarning(lcMainWindow).noquote() << "no photo:" << state.captureSession.LastError();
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
        state.lastPhotoPath = path;
        // A photo of a running recording waits for its end; any other (previewing, or while
        // the last recording is still being finished) follows the first-photo rule, unless a
        // photo of that recording is still waiting: it is not the first then.
        if (ofTheRecording) {
            state.photoRevealPending = true;
            photoOfTheRecording = path;
        } else if (!state.photoShownInExplorer && !state.photoRevealPending) {
            revealer->RevealInExplorer(path);
            state.photoShownInExplorer = true;
        }
    } else {
        qCWarning(lcMainWindow).noquote() << "photo" << path << "not written:" << reason;
        if (result == SessionFileFailed)
            ShowFileNotCreated(&window, state.photoFolder, QStringLiteral("Файл не удалось записать."));
    }
    if (photosUnderWay.empty()) {
        for (const QString& recording : std::exchange(recordingsToReveal, {}))
            RevealRecording(recording);
        // The frozen picture shows its full time once the photo is written, as long as the
        // photo took at most.
        if (shutterExtended)
            EndShutter();
        else if (state.snapshotInProgress)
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
    if (state.photoRevealPending) {
        revealer->RevealInExplorer(photoOfTheRecording);
        state.photoShownInExplorer = true;
        state.photoRevealPending = false;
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
    state.frozenFrame = QImage();
    state.snapshotInProgress = false;
    Repaint(window);
}

void RecordingWorkflow::WatchDiskSpace()
{
    if (state.captureState != CaptureRecording)
        return;
    if (EnoughSpaceToRecord(freeSpace(state.videoFolder)))
        return;
    StopRecording();
    lowDiskWarned = true;
    lowDiskWarning = ShowLowDiskWarning(&window);
}

}  // namespace mainwindow
