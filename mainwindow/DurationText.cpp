/*
 * Turns milliseconds into hours, minutes and seconds, truncating: 3725999 ms gives 01:02:05.
 */
#include "mainwindow/DurationText.h"

QString FormatDuration(int64_t milliseconds)
{
    const int64_t seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                             static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}
