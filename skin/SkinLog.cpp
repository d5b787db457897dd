/*
 * Defines the skin logging category; by default only critical messages pass.
 */
#include "skin/SkinLog.h"

Q_LOGGING_CATEGORY(lcSkin, "vistrel.skin", QtCriticalMsg)
