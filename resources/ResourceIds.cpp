/*
 * Builds Qt resource paths for PNG images and the application icon from their numeric ids.
 */
#include "resources/ResourceIds.h"

namespace resources {

QString PngPath(int id) { return QStringLiteral(":/png/%1").arg(id); }

QString AppIconPath() { return QStringLiteral(":/icon/%1").arg(kAppIcon); }

}  // namespace resources
