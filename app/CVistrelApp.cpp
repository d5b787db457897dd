#include "CVistrelApp.h"

#include "CVistrelDlg.h"
#include "QuitSignals.h"
#include "TestEvents.h"

#include "capture/session/RecordingsAtExit.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

namespace {
// Qt reads options such as -platform from argv; the program takes no arguments at all, so
// the toolkit only ever sees the program name.
char programName[] = "vistrel";
char* fakeArgv[] = {programName, nullptr};
int fakeArgc = 1;

// Longest the last resort of a quit signal waits for a running recording's file.
constexpr std::chrono::milliseconds kLastFinishWait{3000};

// For the tests of the quit signals only: VISTREL_TEST_STALL_UI_MS=n makes the UI thread stop
// answering for good n ms after a recording has started, as a UI thread stuck in a system
// call or a long computation would.
void StallUiWhenTestsAskFor(CVistrelDlg& dialog)
{
    bool given = false;
    const int delayMs = qEnvironmentVariableIntValue("VISTREL_TEST_STALL_UI_MS", &given);
    if (!given)
        return;
    QObject::connect(&dialog.Session(), &CaptureSession::recordingStarted, &dialog,
                     [delayMs](const RecordingStartOutcome& outcome) {
        if (outcome.result != SessionResult::Ok)
            return;
        QTimer::singleShot(delayMs, [] {
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        });
    });
}
}

CVistrelApp::CVistrelApp() = default;
CVistrelApp::~CVistrelApp() = default;

bool CVistrelApp::InitInstance()
{
    // Absolute placement of the skinned windows needs X11 (XWayland on Wayland desktops);
    // a platform the user chose is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(fakeArgc, fakeArgv);
    // The application name is the class part of the windows' WM_CLASS, and the desktop file
    // name ties the windows to the installed launcher, so desktops group them under its icon.
    QApplication::setApplicationName(QStringLiteral("Vistrel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vistrel.Vistrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    {
        auto dialog = std::make_unique<CVistrelDlg>();
        StallUiWhenTestsAskFor(*dialog);
        const auto testEvents = TestEvents::FromEnvironment(*dialog);
        // A quit signal closes the window as its close button does; when the window cannot,
        // the running recording is finished by its writer and the process ends.
        QuitSignals quitSignals([] { FinishRunningRecordings(kLastFinishWait); });
        QObject::connect(&quitSignals, &QuitSignals::quitRequested, dialog.get(), [&dialog] { dialog->OnCancel(); });
        dialog->DoModal();
    }
    m_exitCode = 0;
    return false;
}

int CVistrelApp::ExitInstance()
{
    return m_exitCode;
}
