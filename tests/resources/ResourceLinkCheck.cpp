// Exits 0 when every resource is present in an executable that merely links the library.
#include "resources/ResourceIds.h"

#include <QFile>

#include <cstdio>

int main() {
    int missing = 0;
    for (int id : resources::kPngIds) {
        if (!QFile::exists(resources::PngPath(id))) {
            std::fprintf(stderr, "missing %s\n", qPrintable(resources::PngPath(id)));
            ++missing;
        }
    }
    if (!QFile::exists(resources::AppIconPath())) {
        std::fprintf(stderr, "missing %s\n", qPrintable(resources::AppIconPath()));
        ++missing;
    }
    return missing == 0 ? 0 : 1;
}
