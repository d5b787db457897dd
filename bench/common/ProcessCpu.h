#pragma once
// CPU time of a running process (or one of its threads), read from /proc.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <ctime>
#include <unistd.h>

// CPU seconds (user + system) a whole process has used so far, or with `thread` that one
// thread (the process id names its main thread, which is the program's UI thread). Read to the
// nanosecond: the process's CPU clock, and the scheduler's run time for a thread; the tick
// counts in /proc/<pid>/stat are 10 ms coarse, too coarse for a few seconds of a light load.
// Falls back to those ticks where the finer clocks cannot be read.
inline double CpuSecondsOf(qint64 pid, qint64 thread = 0)
{
    if (!thread) {
        clockid_t clock;
        timespec now{};
        if (clock_getcpuclockid(pid_t(pid), &clock) == 0 && clock_gettime(clock, &now) == 0)
            return double(now.tv_sec) + now.tv_nsec / 1e9;
    } else {
        QFile schedstat(QString("/proc/%1/task/%2/schedstat").arg(pid).arg(thread));
        if (schedstat.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const double ns = schedstat.readAll().split(' ').value(0).toDouble(&ok);
            if (ok)
                return ns / 1e9;
        }
    }
    QFile stat(thread ? QString("/proc/%1/task/%2/stat").arg(pid).arg(thread) : QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command name (which is in parentheses and may contain spaces).
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();  // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}
