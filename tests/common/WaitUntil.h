#pragma once
// Waiting on a condition with the test's event loop running, for tests that would otherwise
// sleep and hope: the wait ends as soon as the condition holds, and a condition that never
// holds fails the test with what was awaited, at a bound generous enough for a loaded machine.

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// How long a wait for something the program does at once may take on a busy machine.
inline constexpr int kGenerousWaitMs = 10000;

// Runs the event loop until `condition` holds; false, with a failure naming `what`, when it
// did not within `timeoutMs`. Use as ASSERT_TRUE(WaitUntil(...)) where the test cannot go on.
inline bool WaitUntil(const std::function<bool()>& condition, const char* what, int timeoutMs = kGenerousWaitMs)
{
    if (QTest::qWaitFor(condition, timeoutMs))
        return true;
    ADD_FAILURE() << "waited " << timeoutMs << " ms for " << what;
    return false;
}
