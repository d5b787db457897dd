#include "CVistrelApp.h"

#include "CVistrelDlg.h"
#include "QuitSignals.h"

#include <QApplication>

#include <memory>

namespace {
// Qt reads options such as -platform from argv; the program takes no arguments at all, so
// the toolkit only ever sees the program name.
char programName[] = "vistrel";
char* fakeArgv[] = {programName, nullptr};
int fakeArgc = 1;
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
        // A quit signal closes the window as its close button does.
        QuitSignals quitSignals;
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
