#pragma once
// Logging category of the skinned windows ("vistrel.skin"): missing or broken artwork, pieces
// that cannot be cut, compositions that produce nothing, the desktop's compositing state.
// Quiet by default; QT_LOGGING_RULES="vistrel.skin=true" shows why a window looks wrong.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSkin)
