#pragma once
// Recording and photos: starting and stopping a recording (free-space rule, a new dated file,
// the journal of the recording in progress; the camera runs on through it), taking a
// photo at the chosen resolution, and showing finished files in the file manager: every
// recording when it ends, the first photo taken while previewing at once, and the last photo
// taken during a recording just before that recording.
//
// The capture session works asynchronously: a recording is CaptureRecording from the moment
// it is asked for and returns to CapturePreview when the session reports that it could not
// start; a stopped recording is CaptureIdle until the session reports the file finished.
//
// Thread contract: UI thread only, like the session signals it listens to.

#include "mainwindow/CaptureState.h"
#include "mainwindow/DiskSpace.h"
#include "mainwindow/FileReveal.h"
#include "mainwindow/InputRules.h"
#include "mainwindow/MonotonicClock.h"
#include "mainwindow/RecordingJournal.h"
#include "mainwindow/SkinButton.h"
#include "mainwindow/WindowSurface.h"

#include "capture/session/CaptureSession.h"
#include "capture/session/PreviewHost.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QMessageBox;

namespace mainwindow {

class CameraSelection;

// What a press of the record button came to.
enum class ToggleResult {
    Started,           // a recording is starting (its outcome comes from the session)
    Stopped,           // the recording is being finished
    LowDisk,           // too little free space: nothing was started, the user was told
    FileNotCreated,    // no folder or file for it: nothing was started, the user was told
    Refused,           // the session could not start it: the user was told why
    NothingToToggle,   // neither previewing nor recording: nothing changed
};

struct ToggleOutcome {
    ToggleResult result = ToggleResult::NothingToToggle;
    CaptureState state = CaptureIdle;   // the capture state after the press
};

// How a photo's start went: under way, or why it could not even begin.
enum class PhotoStart {
    UnderWay,          // the session converts and writes it; its outcome comes later
    NoPicture,         // no preview or no camera frame to take
    NoEncoder,         // no JPEG encoder: photos cannot be saved
    FileNotCreated,    // no folder or file for it (the user was told)
    Refused,           // the session did not take it
};

class RecordingWorkflow : public QObject {
    Q_OBJECT
public:
    // `recordButton` shows the recording (blinking) and its end.
    RecordingWorkflow(CaptureSession& session, CameraSelection& selection, WindowSurface& window,
                      SkinButton& recordButton);
    ~RecordingWorkflow() override;

    // Where photos are grabbed from (null before the window has made it, or after).
    void SetPreviewHost(PreviewHost* host) { previewHost = host; }
    // The image-writer format of the JPEG encoder; empty: photos fail when saved.
    void SetJpegEncoder(const QByteArray& encoder) { jpegEncoderClsid = encoder; }
    // The folders recordings and photos go to; each ends in "/".
    void SetVideoFolder(const QString& folder) { videoFolder = folder; }
    void SetPhotoFolder(const QString& folder) { photoFolder = folder; }
    const QString& VideoFolder() const { return videoFolder; }
    const QString& PhotoFolder() const { return photoFolder; }

    // Starts or stops a recording by the capture state.
    ToggleOutcome ToggleRecording();
    // Takes a photo: freezes the picture under the shutter and hands the newest camera frame
    // to the session, which converts and writes it off the UI thread; the reveal rules apply
    // when its outcome comes.
    PhotoStart TakePhoto();
    // The free-space watch of one timer tick while recording: stops the recording and then
    // warns when less than 100 MiB are left.
    void WatchDiskSpace();
    // A recording is still being finished (CaptureIdle after a stop until the file is done);
    // finishingEnded tells when it no longer is.
    bool Finishing() const { return finishing; }
    // One timer message while recording: counts it, blinks the record button on every fifth.
    RecordingTick CountTick() { return CountRecordingTick(recordTicks, recordButton); }
    // How long the current recording has run, on `nowMs` (MonotonicMs()).
    int64_t RecordingMs(int64_t nowMs) const { return nowMs - recordStartTime; }

    // A photo is being shown: the picture frozen as it began, under the shutter.
    bool SnapshotInProgress() const { return snapshotInProgress; }
    // The newest photo written (empty before the first).
    const QString& LastPhotoPath() const { return lastPhotoPath; }
    const QImage& FrozenFrame() const { return frozenFrame; }

    // How long a photo shows the frozen, darkened picture under the shutter: from the press, and
    // again from the moment its file is written (a photo slower than that ends it when written,
    // or after twice this time).
    static constexpr int kShutterMs = 400;

    // Seams for tests: the free-space query, today's date, the file manager, the journal folder.
    FreeSpaceQuery freeSpace = FreeBytesAvailable;
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    void SetRevealer(std::unique_ptr<FileRevealer> revealer);
    FileRevealer& Revealer() { return *revealer; }
    void SetJournalFolder(const QString& folder);

signals:
    // The window should repaint (a look or the state changed).
    void changed();
    // The file of a recording is finished (complete or cut short) and has been shown.
    void recordingDone(const QString& path, SessionResult result);
    // Finishing() has turned false: the stopped recording's file is done (or was never made).
    void finishingEnded();

private:
    ToggleOutcome StartRecording();
    ToggleOutcome StopRecording();
    // The recording did not start: back to the preview, and the user is told why.
    ToggleResult RefuseRecording(SessionResult result, const QString& path, const QString& reason);
    void OnRecordingStarted(const RecordingStartOutcome& outcome);
    void OnRecordingFinished(const RecordingOutcome& outcome);
    void OnSoundLost(const QString& path, const QString& reason);
    void EndShutter();
    PhotoStart StartPhoto(QSize size);
    void OnPhotoTaken(const PhotoOutcome& outcome);
    // Shows a finished recording (after the photo taken during it), once no photo is being
    // written: the photo of the recording comes first.
    void RevealRecording(const QString& path);
    // The one message after a recording ended: why it ended early, the picture a slow disk
    // lost and the sound the microphone did not deliver.
    void TellHowItEnded(const RecordingOutcome& outcome);
    // Why a recording ended early, naming the device that failed.
    QString EndReason(SessionResult result) const;
    // The recording's microphone failed: later recordings go without sound, and the box that
    // tells of the failure says so.
    void GiveUpMicrophone(QMessageBox* notice);
    QString RecordingMicrophoneName() const;

    CaptureSession& session;
    CameraSelection& selection;
    WindowSurface& window;
    SkinButton& recordButton;
    PreviewHost* previewHost = nullptr;
    QByteArray jpegEncoderClsid;
    QString videoFolder;
    QString photoFolder;
    QString recordingPath;              // the file of the current (or last) recording
    QString lastPhotoPath;
    bool photoShownInExplorer = false;  // the first photo has been shown
    bool photoRevealPending = false;    // a photo of the running recording waits for its end
    uint32_t recordTicks = 0;
    int64_t recordStartTime = 0;        // MonotonicMs() when the current recording began
    bool snapshotInProgress = false;
    QImage frozenFrame;                 // the picture as it was when a photo began
    std::unique_ptr<FileRevealer> revealer;
    std::unique_ptr<RecordingJournal> journal;
    bool finishing = false;
    int64_t stopRequestedMs = 0;        // when the user (or the disk watch) stopped the recording
    int recordingSound = -1;            // the sound source of the current recording, -1 none
    bool lowDiskWarned = false;         // the disk watch stopped the current recording and said so
    QString photoOfTheRecording;        // the last photo taken during the recording, shown at its end
    struct PhotoUnderWay {
        QString path;
        bool ofTheRecording = false;    // taken while recording: shown when that recording ends
    };
    std::vector<PhotoUnderWay> photosUnderWay;   // in the order they were taken
    QStringList recordingsToReveal;              // finished while a photo was being written
    QPointer<QMessageBox> lowDiskWarning;
    QTimer shutter;  // ends the shutter's showing
    bool shutterExtended = false;   // the shutter's time is up, and it waits for the photo's file
};

// Why a recording ended early, in the user's words; empty for a complete file.
QString RecordingEndReason(SessionResult result);

}  // namespace mainwindow
