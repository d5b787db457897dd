/*
 * Defines the popups' logging category; only critical messages pass unless configured otherwise.
 */
#include "popups/PopupsLog.h"

Q_LOGGING_CATEGORY(lcPopups, "vistrel.popups", QtCriticalMsg)
