#pragma once
// CPU time of a running process (or one of its threads), read from /proc.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

// CPU seconds (user + system) a whole process has used so far, or with `thread` that one
// thread (the process id names its main thread, which is the program's UI thread).
inline double CpuSecondsOf(qint64 pid, qint64 thread = 0)
{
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
