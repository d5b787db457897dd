#pragma once
// A D-Bus daemon of a test's own, so nothing reaches the desktop's session bus.

#include <QDBusConnection>
#include <QProcess>
#include <QString>

class PrivateBus {
public:
    PrivateBus()
    {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString& name : names)
            QDBusConnection::disconnectFromBus(name);
        daemon.kill();
        daemon.waitForFinished(2000);
    }
    // A new connection with a name of its own (each one is a separate client of the bus).
    QDBusConnection Connect(const QString& name)
    {
        names << name;
        return QDBusConnection::connectToBus(address, name);
    }
    QString address;

private:
    QProcess daemon;
    QStringList names;
};
