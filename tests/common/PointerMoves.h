#pragma once
// Moving the pointer on the X server in DISPLAY with xdotool, for the GUI tests: a move returns
// once the server has the pointer there, so that a press or a screenshot after it comes after
// the move. (xdotool's own --sync waits for ever when the pointer is there already.)

#include "tests/common/WaitUntil.h"

#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace pointer {

// Runs xdotool with `args` to its end; its standard output, empty when it failed.
inline QByteArray Xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "xdotool " << args.join(' ').toStdString() << " did not finish";
        return {};
    }
    return p.readAllStandardOutput();
}

// Where the X server has the pointer.
inline QPoint Location()
{
    const QString shell = QString::fromUtf8(Xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}));
    const auto value = [&](const char* key) {
        return QRegularExpression(QStringLiteral("(?:^|\\n)%1=(-?\\d+)").arg(QLatin1String(key))).match(shell).captured(1).toInt();
    };
    return QPoint(value("X"), value("Y"));
}

// Moves the pointer to `at`; false, with a failure, when it did not get there.
inline bool MoveTo(QPoint at)
{
    Xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    return WaitUntil([&] { return Location() == at; }, "the pointer to arrive");
}

}  // namespace pointer
