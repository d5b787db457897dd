#pragma once
// SIGTERM, SIGINT and SIGHUP, and the session manager's request at logout, arrive as one
// Qt signal on the UI thread, so the program can end the way its close button does (a
// running recording is stopped and its file finished first). The signal handler itself only
// writes to a pipe that a socket notifier watches.

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;   // the signals get their default actions back

signals:
    void quitRequested();

private:
    void OnSignalPipe();
    QSocketNotifier* notifier = nullptr;
};
