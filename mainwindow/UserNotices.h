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
// A recording interrupted in an earlier run was repaired.
QMessageBox* ShowRecordingRecovered(QWidget* parent, const QString& path, int64_t durationMs);

// "ЧЧ:ММ:СС" of a duration, hours not wrapped.
QString FormatDuration(int64_t milliseconds);
