#pragma once
// At start-up: finds the recordings an earlier run could not finish (see RecordingJournal) and
// repairs them one after another in the background. A repaired file is announced once; a file
// that cannot be read is left as it is; a repair that could not write is tried again at the
// next start.

#include "RecordingJournal.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>

class AviRepairJob;
struct AviRepairResult;

class InterruptedRecordings : public QObject {
    Q_OBJECT
public:
    explicit InterruptedRecordings(QString journalFolder = RecordingJournal::DefaultFolder(),
                                   QObject* parent = nullptr);
    ~InterruptedRecordings() override;   // waits for a repair under way

    // Takes the orphaned notes and starts repairing. Returns how many recordings wait.
    int Start();
    bool Busy() const { return current.fd >= 0 || !waiting.empty(); }

signals:
    void recovered(const QString& path, qint64 durationMs);
    void allDone();

private:
    void RepairNext();
    void OnRepaired(const QString& path, const AviRepairResult& result);

    QString journalFolder;
    std::deque<RecordingJournal::Orphan> waiting;
    RecordingJournal::Orphan current;
    AviRepairJob* job = nullptr;
};
