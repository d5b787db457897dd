#pragma once
// Logging category of the popups ("vistrel.popups"): picture changes the camera refused, a
// web link no browser opened. Quiet by default.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPopups)
