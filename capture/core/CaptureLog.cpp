#include "CaptureLog.h"

// Only critical messages pass unless the rules ask for more; failures are logged as warnings.
Q_LOGGING_CATEGORY(lcCapture, "vistrel.capture", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcSession, "vistrel.session", QtCriticalMsg)
