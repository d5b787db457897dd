/*
 * Queues the orphaned journal notes and repairs their files one at a time through a single
 * AviRepairJob. Start fills the queue, RepairNext hands one path to the job, and OnRepaired
 * settles that note and moves on, until allDone.
 */
#include "InterruptedRecordings.h"

#include "capture/recovery/AviRepair.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInterrupted, "vistrel.journal.recovery", QtWarningMsg)

InterruptedRecordings::InterruptedRecordings(QString journalFolder, QObject* parent)
    : QObject(parent), journalFolder(std::move(journalFolder)), job(new AviRepairJob(this))
{
    connect(job, &AviRepairJob::finished, this, &InterruptedRecordings::OnRepaired);
}

InterruptedRecordings::~InterruptedRecordings()
{
    delete job;   // waits for the repair under way; its file is complete or untouched
    // Released only after the job is gone, so no note is let go while its file is still being
    // written.
    RecordingJournal::Release(current);
    for (auto& orphan : waiting)
        RecordingJournal::Release(orphan);
}

int InterruptedRecordings::Start()
{
    for (auto& orphan : RecordingJournal::TakeOrphans(journalFolder))
        waiting.push_back(orphan);
    // The count covers every queued note, including those from an earlier Start, but not one
    // already under repair.
    const int count = int(waiting.size());
    if (current.fd < 0)
        RepairNext();
    return count;
}

void InterruptedRecordings::RepairNext()
{
    while (!waiting.empty()) {
        current = waiting.front();
        waiting.pop_front();
        // A note without a recording path has nothing to repair and is forgotten at once.
        if (!current.recordingPath.isEmpty()) {
            qCInfo(lcInterrupted) << "repairing the interrupted recording" << current.recordingPath;
            job->Start(current.recordingPath);
            return;
        }
        RecordingJournal::Forget(current);
    }
    emit allDone();
}

void InterruptedRecordings::OnRepaired(const QString& path, const AviRepairResult& result)
{
    switch (result.outcome) {
    case AviRepairResult::Repaired:
        RecordingJournal::Forget(current);
        emit recovered(path, result.durationMs);
        break;
    case AviRepairResult::NothingThere:
    case AviRepairResult::Unreadable:
        // Nothing more can be done for it; the file itself is left exactly as it was.
        qCInfo(lcInterrupted) << "not repaired:" << path << result.reason;
        RecordingJournal::Forget(current);
        break;
    case AviRepairResult::WriteFailed:
        qCInfo(lcInterrupted) << "repair postponed:" << path << result.reason;
        // Released but kept, so the same file is tried again at the next start.
        RecordingJournal::Release(current);
        break;
    }
    RepairNext();
}
