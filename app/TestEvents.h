#pragma once
// What the tests that drive the real program wait on, told by the program itself: with
// VISTREL_TEST_EVENTS naming a file, one JSON object per line is appended to it when the window
// is on screen ("ready", with its X window id) and when its fade-in has ended ("faded-in"), when
// a camera's preview starts, when the first
// camera frame is shown, when the window's capture state or its choice of camera, resolution or
// sound source changes ("selection"), when a recording starts and
// ends (with its outcome and frame counts), when a photo is saved and when a message box opens
// or gains a line. Every event carries "ms", the program's monotonic clock. The log stays for
// people; its wording may change freely.
//
// Each event is written when what it tells happens: on the window's, the session's and the
// parts' signals, and on the paints that show a change no signal tells of.
//
// UI thread only. Without the variable nothing is made and nothing runs.

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class CVistrelDlg;
class QJsonObject;
class QMessageBox;

class TestEvents : public QObject {
    Q_OBJECT
public:
    // Null unless VISTREL_TEST_EVENTS names a file that can be opened for appending.
    static std::unique_ptr<TestEvents> FromEnvironment(CVistrelDlg& window);
    ~TestEvents() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TestEvents(CVistrelDlg& window, int fd);
    void Emit(const QString& name, QJsonObject fields);
    // The window's state is read when a signal says it may have changed: a change in how the
    // window keeps it never silences an event.
    void LookAtWindow();
    void LookAtNotices();
    // A paint of the window (its fade-in may have ended) or of a notice (a line may be added).
    void LookAtPaint(QObject* painted);

    CVistrelDlg& window;
    int fd;
    bool ready = false;
    int lastCaptureState;
    bool framePainted = false;
    bool fadeEndSeen = false;   // "faded-in" is told (or about to be)
    bool noticeLookQueued = false;
    QString lastPhoto;
    std::array<int, 3> lastSelection;
    struct Notice {
        QPointer<QMessageBox> box;
        QString text;
    };
    std::vector<Notice> notices;
};
