#pragma once
// The few message boxes the main window shows. Each is owned by the window and opened without
// a loop of its own: the caller goes on at once (the UI timer keeps running) and the box
// deletes itself when the user closes it.

#include <QString>

#include <cstdint>

class QMessageBox;
class QWidget;

// Below 100 MiB free: "Внимание", error icon, one OK button.
QMessageBox* ShowLowDiskWarning(QWidget* parent);
// A recording or photo file could not be made in `folder`; `reason` says why.
QMessageBox* ShowFileNotCreated(QWidget* parent, const QString& folder, const QString& reason);
// A recording the capture engine ended by itself: why, and where the file is.
QMessageBox* ShowRecordingEnded(QWidget* parent, const QString& path, const QString& why);
// A recording could not start because its microphone gave no sound.
QMessageBox* ShowRecordingNotStarted(QWidget* parent, const QString& microphone);
// A recording lost pictures because the disk could not keep up: how many seconds, and where
// the file is.
QMessageBox* ShowLostPicture(QWidget* parent, const QString& path, double seconds);
// The microphone of a running recording stopped: the recording goes on without sound.
QMessageBox* ShowMicrophoneLost(QWidget* parent, const QString& microphone);
// A recording whose microphone delivered nothing for a while: how long, and where the file is.
QMessageBox* ShowMissingSound(QWidget* parent, const QString& path, int64_t missingMs);
// "Микрофон не передавал звук: 1,2 с записи без звука."
QString MissingSoundText(int64_t missingMs);
// A recording interrupted in an earlier run was repaired.
QMessageBox* ShowRecordingRecovered(QWidget* parent, const QString& path, int64_t durationMs);

// One more line for a box that is still open, so the user gets one message, not two.
void AddToNotice(QMessageBox* box, const QString& line);

// Seconds of picture a recording lost: the share of its frame slots that never reached the
// disk times its length; 0 when no more than one frame in a hundred was lost.
double LostPictureSeconds(uint64_t framesLost, uint64_t frameSlots, int64_t lengthMs);
// "Диск не успевал записывать: потеряно 4,1 с изображения."
QString LostPictureText(double seconds);
