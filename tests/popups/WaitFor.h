#pragma once
// Lets the event loop run until a condition holds or the time is up.

#include <QTest>

#include <functional>

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 2000)
{
    for (int waited = 0; !done() && waited < timeoutMs; waited += 10)
        QTest::qWait(10);
    return done();
}
