#pragma once
// Starts the real program for a test and follows what it tells tests: the program appends one
// JSON object per line to the file named by VISTREL_TEST_EVENTS (app/TestEvents.h lists the
// events). Waits are on those events, never on the wording of the log or on fixed sleeps.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

class ProgramEvents {
public:
    explicit ProgramEvents(QString path) : path(std::move(path)) {}

    const QString& Path() const { return path; }
    // Forgets what was read, for the next run into a fresh file.
    void Reset()
    {
        QFile::remove(path);
        events.clear();
        offset = 0;
        pending.clear();
    }
    // Every event so far, in order.
    const std::vector<QJsonObject>& All()
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.seek(offset)) {
            pending += file.readAll();
            offset = file.pos();
        }
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            events.push_back(QJsonDocument::fromJson(pending.left(end)).object());
        return events;
    }
    // How many events there are: a mark for the waits below.
    int Count() { return int(All().size()); }
    // The first event `name` after the first `after` ones that `match` accepts; an empty
    // object when there is none yet.
    QJsonObject Find(const QString& name, int after = 0, const std::function<bool(const QJsonObject&)>& match = {})
    {
        const std::vector<QJsonObject>& all = All();
        for (size_t i = size_t(std::max(after, 0)); i < all.size(); ++i) {
            if (all[i].value("event").toString() == name && (!match || match(all[i])))
                return all[i];
        }
        return {};
    }
    // The same, waiting up to `timeoutMs` with the test's event loop running.
    QJsonObject WaitFor(const QString& name, int timeoutMs, int after = 0,
                        const std::function<bool(const QJsonObject&)>& match = {})
    {
        QJsonObject found;
        (void)QTest::qWaitFor([&] { return !(found = Find(name, after, match)).isEmpty(); }, timeoutMs);
        return found;
    }

private:
    QString path;
    qint64 offset = 0;
    QByteArray pending;
    std::vector<QJsonObject> events;
};

// Starts `program` in `process` with `env`, its events going to `events`, and waits for its
// window to be on screen. A loaded virtual X server now and then refuses a connection, and
// the program then ends before its window shows; that start is tried once more. The window's
// X id, or empty when no window came.
inline QString LaunchProgram(QProcess& process, const QString& program, QProcessEnvironment env,
                             ProgramEvents& events, const QStringList& args = {}, int timeoutMs = 20000)
{
    env.insert("VISTREL_TEST_EVENTS", events.Path());
    process.setProcessEnvironment(env);
    for (int attempt = 0; attempt < 2; ++attempt) {
        events.Reset();
        process.start(program, args);
        QJsonObject ready;
        (void)QTest::qWaitFor([&] {
            ready = events.Find("ready");
            return !ready.isEmpty() || process.state() == QProcess::NotRunning;
        }, timeoutMs);
        if (!ready.isEmpty())
            return ready.value("window").toString();
        if (process.state() != QProcess::NotRunning)
            return {};
        std::fprintf(stderr, "the program ended (status %d) before its window showed; starting it once more\n",
                     process.exitCode());
    }
    return {};
}
