#pragma once
// Repair of AVI files whose writer never finished them (a crash, SIGKILL or power loss): the
// data is on disk but the index and the header sizes are missing. The file is read without an
// index, written again with one into a hidden file beside it, and that file then atomically
// replaces the original. Until that rename the original is never touched, so a failed repair
// loses nothing.

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>

struct AviRepairResult {
    enum Outcome {
        Repaired,       // the file was replaced by a complete copy
        NothingThere,   // no file, an empty file or not a regular file: nothing to repair
        Unreadable,     // no stream could be read from the file; it is left as it was
        WriteFailed,    // the copy could not be written (no space, read-only folder); left as it was
    };
    Outcome outcome = Unreadable;
    int64_t durationMs = 0;     // how long the repaired file plays
    QString reason;             // why the repair did not happen
};
Q_DECLARE_METATYPE(AviRepairResult)

// Blocking; may take seconds for long files, so it runs off the UI thread.
AviRepairResult RepairInterruptedAvi(const QString& path);

// Runs one repair on a thread of its own and reports on the thread that started it.
class AviRepairJob : public QObject {
    Q_OBJECT
public:
    explicit AviRepairJob(QObject* parent = nullptr);
    ~AviRepairJob() override;   // waits for a repair still under way
    void Start(const QString& path);

signals:
    void finished(const QString& path, const AviRepairResult& result);

private:
    class QThread* worker = nullptr;
};
