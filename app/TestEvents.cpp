/*
 * When VISTREL_TEST_EVENTS names a file, appends to it one compact JSON line for each thing the
 * main window does. Outcomes of the capture session are written straight from its signals.
 * LookAtWindow compares the capture state, the selection, the first frame and the last photo with
 * the values last seen, and writes only changes. An application-wide event filter reports the
 * first expose as "ready", message boxes as notices, and the paints that end the fade-in or add
 * text to a notice. Queued calls put off a look until the window's own handlers or the paint are
 * over.
 */
#include "TestEvents.h"

#include "CVistrelDlg.h"

#include <QApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QWindow>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

std::unique_ptr<TestEvents> TestEvents::FromEnvironment(CVistrelDlg& window)
{
    const QByteArray path = qgetenv("VISTREL_TEST_EVENTS");
    if (path.isEmpty())
        return nullptr;
    // O_APPEND puts each line at the end of the file even when another process writes to it too;
    // the file is made with mode 0644 if it does not exist.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        qWarning("VISTREL_TEST_EVENTS: cannot open %s", path.constData());
        return nullptr;
    }
    return std::unique_ptr<TestEvents>(new TestEvents(window, fd));
}

// The starting state and selection are taken now, so only later changes are written.
TestEvents::TestEvents(CVistrelDlg& window, int fd)
    : window(window),
      fd(fd),
      lastCaptureState(int(window.CurrentState())),
      lastSelection{window.Selection().CurrentCamera(), window.Selection().CurrentResolution(),
                    window.Selection().CurrentSound()}
{
    const CaptureSession& session = window.Session();
    // The camera index is read when the signal comes, from the selection.
    connect(&session, &CaptureSession::previewStarted, this, [this](const PreviewOutcome& outcome) {
        Emit(QStringLiteral("preview"), {{"result", int(outcome.result)},
                                         {"camera", this->window.Selection().CurrentCamera()},
                                         {"reason", outcome.reason}});
    });
    connect(&session, &CaptureSession::recordingStarted, this, [this](const RecordingStartOutcome& outcome) {
        Emit(QStringLiteral("recording-started"),
             {{"result", int(outcome.result)}, {"path", outcome.path}, {"reason", outcome.reason}});
    });
    connect(&session, &CaptureSession::recordingFinished, this, [this](const RecordingOutcome& outcome) {
        Emit(QStringLiteral("recording-finished"),
             {{"result", int(outcome.result)}, {"path", outcome.path}, {"reason", outcome.reason},
              {"written", qint64(outcome.framesWritten)}, {"dropped", qint64(outcome.FramesMissing())},
              {"lost_to_disk", qint64(outcome.framesLostToDisk)},
              {"not_delivered", qint64(outcome.framesNotDelivered)}, {"ended_by_itself", outcome.endedBySession}});
        // Called directly, so the state after a finished recording is written just after its
        // outcome.
        LookAtWindow();
    });
    // Queued: the window's own handlers of the same signals have run by then.
    connect(&session, &CaptureSession::previewStarted, this, &TestEvents::LookAtWindow, Qt::QueuedConnection);
    connect(&session, &CaptureSession::recordingStarted, this, &TestEvents::LookAtWindow, Qt::QueuedConnection);
    connect(&session, &CaptureSession::signalLostChanged, this, &TestEvents::LookAtWindow, Qt::QueuedConnection);
    connect(&window.Selection(), &mainwindow::CameraSelection::changed, this, &TestEvents::LookAtWindow,
            Qt::QueuedConnection);
    connect(&window.Workflow(), &mainwindow::RecordingWorkflow::changed, this, &TestEvents::LookAtWindow,
            Qt::QueuedConnection);
    connect(&window, &CVistrelDlg::firstFrameShown, this, &TestEvents::LookAtWindow, Qt::QueuedConnection);
    // Installed on the whole application to see message boxes and the window's own expose.
    qApp->installEventFilter(this);
}

TestEvents::~TestEvents()
{
    ::close(fd);
}

void TestEvents::Emit(const QString& name, QJsonObject fields)
{
    // Inserted last, so they replace any caller fields with the same names.
    fields.insert(QStringLiteral("event"), name);
    fields.insert(QStringLiteral("ms"), qint64(MonotonicMs()));
    // One write per line: a reader never sees half an event.
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    // A short write is reported but not retried.
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
        qWarning("VISTREL_TEST_EVENTS: an event could not be written");
}

bool TestEvents::eventFilter(QObject* watched, QEvent* event)
{
    // Only the first expose of the shown window counts; the window id is written as a decimal
    // string.
    if (!ready && event->type() == QEvent::Expose && watched == window.windowHandle() &&
        window.windowHandle()->isExposed()) {
        ready = true;
        Emit(QStringLiteral("ready"), {{"window", QString::number(window.winId())}, {"pid", qint64(::getpid())}});
        LookAtPaint(&window);   // a window faded in before it was on screen is told now
    } else if (event->type() == QEvent::Show) {
        // The text at show time is kept so that later additions can be told apart.
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            notices.push_back({box, box->text()});
            Emit(QStringLiteral("notice"), {{"text", box->text()}, {"box", box->objectName()}});
        }
    } else if (event->type() == QEvent::Paint) {
        LookAtPaint(watched);
    }
    // Events are only watched, never consumed.
    return false;
}

void TestEvents::LookAtPaint(QObject* painted)
{
    // Told once the paint that shows the faded-in window is over, so it has reached the screen.
    if (painted == &window && ready && !fadeEndSeen && window.m_nAlpha >= 255) {
        fadeEndSeen = true;
        QMetaObject::invokeMethod(this, [this] { Emit(QStringLiteral("faded-in"), {}); }, Qt::QueuedConnection);
    }
    // A line added to a notice repaints its text: looked at once that paint is over.
    auto* widget = qobject_cast<QWidget*>(painted);
    // While one look is queued, further paints add nothing, so a burst of paints gives one look.
    if (!widget || noticeLookQueued)
        return;
    const bool ofANotice = std::any_of(notices.begin(), notices.end(),
                                       [&](const Notice& n) { return n.box && n.box == widget->window(); });
    if (ofANotice) {
        noticeLookQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            noticeLookQueued = false;
            LookAtNotices();
        }, Qt::QueuedConnection);
    }
}

void TestEvents::LookAtWindow()
{
    // States are compared as ints.
    if (int(window.CurrentState()) != lastCaptureState) {
        lastCaptureState = int(window.CurrentState());
        Emit(QStringLiteral("state"), {{"capture", lastCaptureState}});
    }
    const std::array<int, 3> selection{window.Selection().CurrentCamera(), window.Selection().CurrentResolution(),
                                       window.Selection().CurrentSound()};
    if (selection != lastSelection) {
        lastSelection = selection;
        Emit(QStringLiteral("selection"),
             {{"camera", selection[0]}, {"resolution", selection[1]}, {"sound", selection[2]}});
    }
    if (!framePainted && window.FramesPainted() > 0) {
        framePainted = true;
        Emit(QStringLiteral("first-frame-painted"), {{"at", qint64(window.FirstFramePaintedMs())}});
    }
    // The path is kept even when empty, but only a non-empty one is written.
    if (window.Workflow().LastPhotoPath() != lastPhoto) {
        lastPhoto = window.Workflow().LastPhotoPath();
        if (!lastPhoto.isEmpty())
            Emit(QStringLiteral("photo"), {{"path", lastPhoto}});
    }
}

void TestEvents::LookAtNotices()
{
    for (auto it = notices.begin(); it != notices.end();) {
        // Entries whose box is null are dropped.
        if (!it->box) {
            it = notices.erase(it);
            continue;
        }
        const QString text = it->box->text();
        if (text != it->text) {
            // Example: "Saving" grown to "Saving\nDone" gives "Done"; text that does not extend
            // the old one is written whole.
            const QString added = text.startsWith(it->text) ? text.mid(it->text.size()).trimmed() : text;
            it->text = text;
            Emit(QStringLiteral("notice-added"), {{"text", added}, {"box", it->box->objectName()}});
        }
        ++it;
    }
}
