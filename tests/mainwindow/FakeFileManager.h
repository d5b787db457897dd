#pragma once
// Stands in for the user's file manager on a private D-Bus: answers
// org.freedesktop.FileManager1.ShowItems and remembers every call.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    static constexpr const char* kService = "org.freedesktop.FileManager1";
    static constexpr const char* kPath = "/org/freedesktop/FileManager1";

    // True once the service name and the object are registered on `bus`.
    bool Register(QDBusConnection bus)
    {
        return bus.registerObject(QString::fromLatin1(kPath), this, QDBusConnection::ExportAllSlots)
               && bus.registerService(QString::fromLatin1(kService));
    }

    QStringList shown;   // every URI asked for, in order

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown += uris;
        emit called(uris);
    }

signals:
    void called(const QStringList& uris);
};
