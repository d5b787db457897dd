#pragma once
// The GStreamer registry of a test process. scripts/test names one per build tree in
// GST_REGISTRY_1_0; GStreamer brings it up to date itself when a plugin file changes, and drops
// plugins no longer on the path, so a test process scans the plugins only when one changed
// (under the sanitizers a scan costs seconds). Run by hand without it, a test takes `ownFile`.

#include <QFile>
#include <QString>
#include <QtGlobal>

inline void UseTestRegistry(const QString& ownFile)
{
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY_1_0"))
        qputenv("GST_REGISTRY_1_0", QFile::encodeName(ownFile));
}
