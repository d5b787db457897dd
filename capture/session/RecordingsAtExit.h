#pragma once
// The recordings being written right now, reachable from any thread, for a process that must
// end at once (a second quit signal, a UI thread that does not answer): each writer is asked
// to end its streams, and finishes its file (header and index) on its own streaming thread.
// What cannot be finished in time is left to the journal of recordings in progress.

#include <chrono>
#include <memory>

class AviRecorder;

// A writer that has started; it is forgotten by itself when it goes away. Any thread.
void NoteRunningRecording(const std::shared_ptr<AviRecorder>& writer);
// Ends every running recording and waits up to `timeout` for their files; true when all were
// finished. Any thread; meant only for the last moments of the process.
bool FinishRunningRecordings(std::chrono::milliseconds timeout);
