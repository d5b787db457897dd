#pragma once
// The environment in which a GUI test starts the real program with the synthetic devices only,
// in a home folder of its own.

#include <QProcessEnvironment>
#include <QString>

// `buildDir` holds the synthetic device plugin; `devicesFile` describes the devices.
inline QProcessEnvironment SyntheticProgramEnvironment(const QString& buildDir, const QString& devicesFile,
                                                       const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("GST_PLUGIN_PATH", buildDir + "/capture/testdevices");
    env.insert("GST_PLUGIN_FEATURE_RANK", "v4l2deviceprovider:NONE,pulsedeviceprovider:NONE,"
                                          "alsadeviceprovider:NONE,pipewiredeviceprovider:NONE");
    env.insert("VISTREL_SYNTHETIC_DEVICES", devicesFile);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    return env;
}
