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

namespace {
// A fallback for changes no signal announces: the window's and the session's signals make the
// window be looked at at once. Rare enough to cost nothing measurable in the benchmarks.
constexpr int kPollMs = 50;
}

std::unique_ptr<TestEvents> TestEvents::FromEnvironment(CVistrelDlg& window)
{
    const QByteArray path = qgetenv("VISTREL_TEST_EVENTS");
    if (path.isEmpty())
        return nullptr;
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        qWarning("VISTREL_TEST_EVENTS: cannot open %s", path.constData());
        return nullptr;
    }
    return std::unique_ptr<TestEvents>(new TestEvents(window, fd));
}

TestEvents::TestEvents(CVistrelDlg& window, int fd)
    : window(window),
      fd(fd),
      lastCaptureState(int(window.CurrentState())),
      lastSelection{window.selection.CurrentCamera(), window.selection.CurrentResolution(), window.selection.CurrentSound()}
{
    CaptureSession& session = window.captureSession;
    connect(&session, &CaptureSession::previewStarted, this, [this](int result, const QString& reason) {
        Emit(QStringLiteral("preview"), {{"result", result}, {"camera", this->window.selection.CurrentCamera()}, {"reason", reason}});
    });
    connect(&session, &CaptureSession::recordingStarted, this,
            [this](int result, const QString& path, const QString& reason) {
                Emit(QStringLiteral("recording-started"), {{"result", result}, {"path", path}, {"reason", reason}});
            });
    connect(&session, &CaptureSession::recordingFinished, this,
            [this](int result, const QString& path, const QString& reason, quint64 written, quint64 dropped,
                   bool endedBySession, quint64 lostToDisk) {
                Emit(QStringLiteral("recording-finished"),
                     {{"result", result}, {"path", path}, {"reason", reason}, {"written", qint64(written)},
                      {"dropped", qint64(dropped)}, {"lost_to_disk", qint64(lostToDisk)},
                      {"not_delivered", qint64(dropped - std::min(dropped, lostToDisk))},
                      {"ended_by_itself", endedBySession}});
                LookAtWindow();
            });
    // Queued: the window's own handlers of the same signals have run by then.
    connect(&session, &CaptureSession::previewStarted, this, &TestEvents::LookAtWindow, Qt::QueuedConnection);
    connect(&session, &CaptureSession::recordingStarted, this, &TestEvents::LookAtWindow, Qt::QueuedConnection);
    connect(&session, &CaptureSession::signalLostChanged, this, &TestEvents::LookAtWindow, Qt::QueuedConnection);
    connect(&window.workflow, &mainwindow::RecordingWorkflow::changed, this, &TestEvents::LookAtWindow,
            Qt::QueuedConnection);
    qApp->installEventFilter(this);
    poll.setInterval(kPollMs);
    connect(&poll, &QTimer::timeout, this, [this] {
        LookAtWindow();
        LookAtNotices();
    });
    poll.start();
}

TestEvents::~TestEvents()
{
    ::close(fd);
}

void TestEvents::Emit(const QString& name, QJsonObject fields)
{
    fields.insert(QStringLiteral("event"), name);
    fields.insert(QStringLiteral("ms"), qint64(MonotonicMs()));
    // One write per line: a reader never sees half an event.
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
        qWarning("VISTREL_TEST_EVENTS: an event could not be written");
}

bool TestEvents::eventFilter(QObject* watched, QEvent* event)
{
    if (!ready && event->type() == QEvent::Expose && watched == window.windowHandle() &&
        window.windowHandle()->isExposed()) {
        ready = true;
        Emit(QStringLiteral("ready"), {{"window", QString::number(window.winId())}, {"pid", qint64(::getpid())}});
    } else if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            notices.push_back({box, box->text()});
            Emit(QStringLiteral("notice"), {{"text", box->text()}, {"box", box->objectName()}});
        }
    }
    return false;
}

void TestEvents::LookAtWindow()
{
    if (int(window.CurrentState()) != lastCaptureState) {
        lastCaptureState = int(window.CurrentState());
        Emit(QStringLiteral("state"), {{"capture", lastCaptureState}});
    }
    // Told one look later than seen, so the last step's paint has reached the screen.
    if (ready && !fadedIn && window.m_nAlpha >= 255) {
        if (fadeEndSeen) {
            fadedIn = true;
            Emit(QStringLiteral("faded-in"), {});
        }
        fadeEndSeen = true;
    }
    const std::array<int, 3> selection{window.selection.CurrentCamera(), window.selection.CurrentResolution(), window.selection.CurrentSound()};
    if (selection != lastSelection) {
        lastSelection = selection;
        Emit(QStringLiteral("selection"),
             {{"camera", selection[0]}, {"resolution", selection[1]}, {"sound", selection[2]}});
    }
    if (!framePainted && window.framesPainted > 0) {
        framePainted = true;
        Emit(QStringLiteral("first-frame-painted"), {{"at", qint64(window.firstFramePaintedMs)}});
    }
    if (window.workflow.LastPhotoPath() != lastPhoto) {
        lastPhoto = window.workflow.LastPhotoPath();
        if (!lastPhoto.isEmpty())
            Emit(QStringLiteral("photo"), {{"path", lastPhoto}});
    }
}

void TestEvents::LookAtNotices()
{
    for (auto it = notices.begin(); it != notices.end();) {
        if (!it->box) {
            it = notices.erase(it);
            continue;
        }
        const QString text = it->box->text();
        if (text != it->text) {
            const QString added = text.startsWith(it->text) ? text.mid(it->text.size()).trimmed() : text;
            it->text = text;
            Emit(QStringLiteral("notice-added"), {{"text", added}, {"box", it->box->objectName()}});
        }
        ++it;
    }
}
