// The fake file manager as a program for tests of the real window: registers on the session
// bus and appends every URI it is asked to show as one line to the file given as argument.
#include "FakeFileManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString logPath = QString::fromLocal8Bit(argv[1]);
    FakeFileManager manager;
    QObject::connect(&manager, &FakeFileManager::called, [&](const QStringList& uris) {
        QFile log(logPath);
        if (log.open(QIODevice::Append | QIODevice::Text)) {
            QTextStream out(&log);
            for (const QString& uri : uris)
                out << uri << '\n';
        }
    });
    if (!manager.Register(QDBusConnection::sessionBus()))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
