#include "mainwindow/MainWindowLog.h"

// Warnings pass unless the rules say otherwise; the rest is asked for with
// QT_LOGGING_RULES="vistrel.mainwindow=true".
Q_LOGGING_CATEGORY(lcMainWindow, "vistrel.mainwindow", QtWarningMsg)
