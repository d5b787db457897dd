#pragma once
// Logging categories of the capture engine, quiet by default:
// QT_LOGGING_RULES="vistrel.*=true" shows why a camera, a sound source or a file failed.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCapture)   // "vistrel.capture": devices, formats, properties
Q_DECLARE_LOGGING_CATEGORY(lcSession)   // "vistrel.session": preview, recordings, photos
