/*
 * Reads the description file named by the environment variable and prints its problems on stderr.
 * A process-wide set remembers what was already printed.
 */
#include "DescriptionProblems.h"

#include <glib.h>

#include <mutex>
#include <set>

namespace testdevices {

void ReportProblemsOnce(const std::string& fileName, const DescriptionSet& set)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    for (const std::string& problem : set.problems) {
        std::string message = "Vistrel synthetic devices: " + fileName + ": " + problem;
        // The key is the full message, file name included, so the same fault in another file is
        // printed again.
        if (reported.insert(message).second)
            g_printerr("%s\n", message.c_str());
    }
    // The none: prefix keeps the closing line's key apart from problem messages, so that line
    // appears once per file name.
    if (!set.problems.empty() && reported.insert("none:" + fileName).second)
        g_printerr("Vistrel synthetic devices: %s is not usable, no synthetic devices are offered\n",
                   fileName.c_str());
}

DescriptionSet LoadDescribedDevices()
{
    const char* fileName = g_getenv(kDescriptionVariable);
    if (!fileName || !*fileName)
        return {};
    DescriptionSet set = LoadDescriptionFile(fileName);
    ReportProblemsOnce(fileName, set);
    return set;
}

}  // namespace testdevices
