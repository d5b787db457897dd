#pragma once
#include <QLoggingCategory>

// "vistrel.mainwindow": camera starts, failures and painting figures (quiet by default).
Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)
