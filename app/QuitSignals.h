#pragma once
// SIGTERM, SIGINT and SIGHUP, and the session manager's request at logout, arrive as one
// Qt signal on the UI thread, so the program can end the way its close button does (a
// running recording is stopped and its file finished first). The signal handler itself only
// writes to a pipe that a socket notifier watches.
//
// A UI thread that does not take a quit signal up within kGraceMs, or a second quit signal,
// still ends the process: a watcher thread then runs `lastResort` (finishing what can be
// finished from other threads) and ends the process by the signal.

#include <QObject>

#include <functional>
#include <thread>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    static constexpr int kGraceMs = 5000;

    // `lastResort` runs on the watcher thread, never on the UI thread; it must be bounded.
    explicit QuitSignals(std::function<void()> lastResort = {}, QObject* parent = nullptr);
    ~QuitSignals() override;   // the signals get their default actions back

signals:
    void quitRequested();

private:
    void OnSignalPipe();
    void Watch();

    QSocketNotifier* notifier = nullptr;
    std::function<void()> lastResort;
    std::thread watcher;
};
