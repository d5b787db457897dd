#pragma once
#include <QLoggingCategory>

// "vistrel.mainwindow": camera starts, failures, what the user was told and painting figures
// (warnings only by default).
Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)
