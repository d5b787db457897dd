#include "mainwindow/MainWindowLog.h"

#include "mainwindow/MainWindowState.h"

#include <chrono>

Q_LOGGING_CATEGORY(lcMainWindow, "vistrel.mainwindow", QtWarningMsg)

int64_t MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
