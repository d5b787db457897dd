// vistrel_artgen <outdir> [--preview <dir>]
// Draws every PNG of the program in the layout of the resources folder: <outdir>/png/<id>.png,
// the application icon <outdir>/icon/128.png and the icon the desktop shows at each size of
// its icon theme, <outdir>/hicolor/<size>.png, so `vistrel_artgen resources` refreshes the
// committed files in place. On request it also writes preview composites for checking how the
// skins stretch and how the sheets look over light and dark pictures.
#include "Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>

namespace {

bool Save(const QImage& image, const QString& path) {
    // Resources are stored as straight (non-premultiplied) RGBA, 8 bits per channel.
    QImageWriter writer(path, "png");
    writer.setQuality(0);  // for PNG: the strongest zlib level
    if (!writer.write(image.convertToFormat(QImage::Format_RGBA8888))) {
        std::fprintf(stderr, "vistrel_artgen: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--preview"))) {
        std::fprintf(stderr, "usage: vistrel_artgen <outdir> [--preview <dir>]\n");
        return 2;
    }
    const QString pngDir = args[1] + QStringLiteral("/png");
    const QString iconDir = args[1] + QStringLiteral("/icon");
    const QString themeDir = args[1] + QStringLiteral("/hicolor");
    for (const QString& dir : {pngDir, iconDir, themeDir}) {
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "vistrel_artgen: cannot create %s\n", qPrintable(dir));
            return 1;
        }
    }

    QMap<QString, QImage> images;
    images[QStringLiteral("129")] = art::MainFrameSkin();
    images[QStringLiteral("131")] = art::ButtonSheet();
    images[QStringLiteral("133")] = art::SettingsPanelSkin();
    images[QStringLiteral("135")] = art::BottomMenuSkin();
    images[QStringLiteral("136")] = art::ShutterAperture();
    images[QStringLiteral("138")] = art::ResolutionBadges();
    images[QStringLiteral("139")] = art::AboutButtonSheet();
    images[QStringLiteral("140")] = art::AboutBackground();
    images[QStringLiteral("143")] = art::SettingsIcons();

    bool ok = true;
    for (auto it = images.begin(); it != images.end(); ++it)
        ok = Save(it.value(), pngDir + QLatin1Char('/') + it.key() + QStringLiteral(".png")) && ok;
    ok = Save(art::AppIcon(256), iconDir + QStringLiteral("/128.png")) && ok;
    // Each theme size is drawn at that size, so small icons stay sharp instead of scaled down.
    for (int size : art::kThemeIconSizes)
        ok = Save(art::AppIcon(size), themeDir + QStringLiteral("/%1.png").arg(size)) && ok;

    if (args.size() == 4) {
        QMap<QString, QImage> shown = images;
        shown[QStringLiteral("128")] = art::AppIcon(256);
        art::WritePreviews(shown, args[3]);
    }
    return ok ? 0 : 1;
}
