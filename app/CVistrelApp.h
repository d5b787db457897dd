#pragma once

// The application object: owns the Qt application for the program's life and runs the main
// window modally. The command line is never read.
class CVistrelApp {
public:
    CVistrelApp();
    ~CVistrelApp();

    // Starts the toolkit, runs the main window until it closes. Always returns false: there is
    // no message loop of the application's own after the main window.
    bool InitInstance();
    // Shuts the toolkit down; returns the process exit code.
    int ExitInstance();

private:
    int m_exitCode = 0;
};
