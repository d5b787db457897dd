// Shows one popup on its own with sample content, over a plain stand-in for the main window,
// for screenshots and for the GUI tests.
//
//   vistrel_popupdemo <popup> [--main X,Y] [--quit-after MS] [--bare]
//
// popup: cameras (or menu), sounds, resolutions, empty-menu, settings, settings-none, about.
// The stand-in main window is 670 x 510 at X,Y (default 100,100); the popup opens where the
// main window would open it. With --bare the stand-in stays hidden, so the popup stands on the
// bare desktop. --quit-after ends the demo after MS milliseconds, popup open or not.
// Lines on stdout tell what happens:
//   main X Y W H            the stand-in's geometry
//   <popup> X Y W H         the popup's geometry once shown (and on the command "geometry")
//   closed selected=N       a list menu closed (N is its selectedItem)
//   closed                  the settings panel or the About window closed
//   set ID VALUE manual|auto accepted|refused     a picture property was sent to the camera
//   open URL                the About window's link was clicked
// Commands on stdin, one per line: open (open the popup again), vanish (the camera goes away),
// geometry, quit.

#include "popups/CAboutDlg.h"
#include "popups/CBottomMenu.h"
#include "popups/CMenuDlg.h"
#include "capture/core/FakeMediaBackend.h"

#include "capture/core/PictureProperties.h"
#include "skin/DrawingPrimitives.h"

#include <QApplication>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kMainWidth = 670;
constexpr int kMainHeight = 510;

void Say(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

QString GeometryText(const QString& name, const QWidget& w)
{
    const QRect r = w.geometry();
    return QStringLiteral("%1 %2 %3 %4 %5").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A plain dark window standing where the main window would be, with the places of its buttons.
class StandInMainWindow : public QWidget {
public:
    StandInMainWindow()
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setWindowTitle(QStringLiteral("Vistrel popup demo"));
        setFixedSize(kMainWidth, kMainHeight);
    }
    // Button rectangles of the main window at this size (left, top, 32 x 32).
    static QRect SettingsButton() { return QRect(29, 23, 32, 32); }
    static QRect CameraButton() { return QRect(kMainWidth - 290, kMainHeight - 54, 32, 32); }
    static QRect ResolutionButton() { return QRect(kMainWidth - 250, kMainHeight - 54, 32, 32); }
    static QRect SoundButton() { return QRect(kMainWidth - 210, kMainHeight - 54, 32, 32); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x2B, 0x30, 0x38));
        p.fillRect(rect().adjusted(15, 15, -15, -15), QColor(0x3A, 0x44, 0x50));
        p.setRenderHint(QPainter::Antialiasing);
        for (const QRect& button :
             {SettingsButton(), CameraButton(), ResolutionButton(), SoundButton()}) {
            p.setBrush(QColor(0x5A, 0x66, 0x74));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(button, 6, 6);
        }
    }
};

std::unique_ptr<QImage> Cell(const QImage* sheet, int x, int y)
{
    return sheet ? CutBitmapArea(*sheet, x, y, 32, 32) : nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::cerr << "usage: vistrel_popupdemo cameras|sounds|resolutions|empty-menu|settings|"
                     "settings-none|about [--main X,Y] [--quit-after MS] [--bare]\n";
        return 2;
    }
    QString mode = args.at(1);
    if (mode == QLatin1String("menu"))
        mode = QStringLiteral("cameras");
    QPoint mainPos(100, 100);
    int quitAfter = 0;
    const bool bare = args.contains(QLatin1String("--bare"));
    for (int i = 2; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--main")) {
            const QStringList xy = args.at(i + 1).split(QLatin1Char(','));
            if (xy.size() == 2)
                mainPos = QPoint(xy.at(0).toInt(), xy.at(1).toInt());
        } else if (args.at(i) == QLatin1String("--quit-after")) {
            quitAfter = args.at(i + 1).toInt();
        }
    }

    StandInMainWindow mainWindow;
    mainWindow.move(mainPos);
    if (!bare)
        mainWindow.show();
    Say(GeometryText(QStringLiteral("main"), mainWindow));

    // The sample camera: brightness, contrast, sharpness and gamma; no saturation or white
    // balance. Hue and gain exist but have no row of their own.
    auto controls = std::make_shared<FakeMediaControls>();
    controls->Add(FakeMediaControls::Brightness, 0, 255, 1, 128, 128);
    controls->Add(FakeMediaControls::Contrast, 0, 100, 1, 50, 70);
    controls->Add(FakeMediaControls::Hue, -180, 180, 1, 0, 0);
    controls->Add(FakeMediaControls::Sharpness, 0, 7, 1, 3, 3);
    controls->Add(FakeMediaControls::Gamma, 100, 500, 10, 220, 220);
    controls->Add(FakeMediaControls::Gain, 0, 100, 1, 0, 0);
    controls->onSet = [](const FakeMediaControls::SetCall& call) {
        Say(QStringLiteral("set %1 %2 %3 %4")
                .arg(call.id)
                .arg(call.value)
                .arg(call.flags == PictureControls::FlagsAuto ? "auto" : "manual")
                .arg(call.accepted ? "accepted" : "refused"));
    };
    CaptureDevice camera;
    camera.friendlyName = QStringLiteral("Демонстрационная камера");
    camera.pictureAmp = controls;
    ReadPictureProperties(camera);

    const std::unique_ptr<QImage> buttonSheet = LoadPngResource(131);
    const std::unique_ptr<QImage> badgeSheet = LoadPngResource(138);

    std::unique_ptr<CPNGDialog> popup;
    std::function<void()> open;
    std::function<void()> poll;
    QString name;

    if (mode == QLatin1String("cameras") || mode == QLatin1String("sounds") ||
        mode == QLatin1String("resolutions") || mode == QLatin1String("empty-menu")) {
        auto menu = std::make_unique<CBottomMenu>();
        menu->Create(CBottomMenu::kTemplateId, &mainWindow);
        QRect button = StandInMainWindow::CameraButton();
        if (mode == QLatin1String("cameras")) {
            menu->AddItem(nullptr, QStringLiteral("Встроенная камера ноутбука"));
            menu->AddItem(nullptr, QStringLiteral(
                "Внешняя USB-камера высокой чёткости с очень длинным названием устройства"));
            menu->AddItem(nullptr, QStringLiteral("Виртуальная камера"));
            menu->selectedItem = 0;
        } else if (mode == QLatin1String("sounds")) {
            button = StandInMainWindow::SoundButton();
            const auto muted = Cell(buttonSheet.get(), 160, 0);
            const auto microphone = Cell(buttonSheet.get(), 96, 0);
            menu->AddItem(muted.get(), QStringLiteral("Без звука"));
            menu->AddItem(microphone.get(), QStringLiteral("Встроенный микрофон"));
            menu->AddItem(microphone.get(),
                          QStringLiteral("Микрофон гарнитуры USB с длинным именем устройства"));
            menu->selectedItem = 1;
        } else if (mode == QLatin1String("resolutions")) {
            button = StandInMainWindow::ResolutionButton();
            struct Row { int badge; const char* label; };
            for (const Row row : {Row{2, "640 x 480 (4:3), VGA"}, Row{5, "1024 x 768 (4:3), XGA"},
                                  Row{6, "1280 x 720 (16:9), 720p"},
                                  Row{8, "1920 x 1080 (16:9), 1080p"}}) {
                const auto badge = Cell(badgeSheet.get(), 32 * row.badge, 0);
                menu->AddItem(badge.get(), QString::fromUtf8(row.label));
            }
            menu->selectedItem = 0;
        } else {
            button = StandInMainWindow::ResolutionButton();
        }
        CBottomMenu* m = menu.get();
        open = [m, &mainWindow, button] {
            m->OpenAbove(mainWindow.pos(), button.left(), button.top() + button.height());
        };
        bool wasShown = false;
        poll = [m, wasShown]() mutable {
            if (wasShown && !m->panelShown)
                Say(QStringLiteral("closed selected=%1").arg(m->selectedItem));
            wasShown = m->panelShown;
        };
        name = QStringLiteral("menu");
        popup = std::move(menu);
    } else if (mode == QLatin1String("settings") || mode == QLatin1String("settings-none")) {
        auto panel = std::make_unique<CMenuDlg>();
        panel->Create(CMenuDlg::kTemplateId, &mainWindow);
        panel->pictureDevice = mode == QLatin1String("settings") ? &camera : nullptr;
        CMenuDlg* p = panel.get();
        open = [p, &mainWindow] {
            const QRect button = StandInMainWindow::SettingsButton();
            p->OpenBelow(mainWindow.pos(), button.left(), button.top() + button.height());
        };
        bool wasShown = false;
        poll = [p, wasShown]() mutable {
            if (wasShown && !p->panelShown)
                Say(QStringLiteral("closed"));
            wasShown = p->panelShown;
        };
        name = QStringLiteral("settings");
        popup = std::move(panel);
    } else if (mode == QLatin1String("about")) {
        auto about = std::make_unique<CAboutDlg>();
        about->Create(CAboutDlg::kTemplateId, &mainWindow);
        about->openUrl = [](const QUrl& url) { Say(QStringLiteral("open ") + url.toString()); };
        CAboutDlg* a = about.get();
        open = [a, &mainWindow] { a->OpenCentredOn(mainWindow.geometry()); };
        bool wasShown = false;
        poll = [a, wasShown]() mutable {
            if (wasShown && !a->panelShown)
                Say(QStringLiteral("closed"));
            wasShown = a->panelShown;
        };
        name = QStringLiteral("about");
        popup = std::move(about);
    } else {
        std::cerr << "unknown popup: " << mode.toStdString() << "\n";
        return 2;
    }

    CPNGDialog* window = popup.get();
    auto openAndReport = [&] {
        open();
        Say(GeometryText(name, *window));
    };
    // Open once the stand-in is on screen, as the main window opens popups over itself.
    QTimer::singleShot(200, &app, openAndReport);

    // The main window polls its popups every 100 ms; so does the demo, to report closings.
    QTimer pollTimer;
    QObject::connect(&pollTimer, &QTimer::timeout, &app, [&] { poll(); });
    pollTimer.start(100);

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            commands.setEnabled(false);  // stdin closed: keep running until killed
            return;
        }
        if (line == "open")
            openAndReport();
        else if (line == "vanish")
            controls->vanished = true;
        else if (line == "geometry")
            Say(GeometryText(name, *window));
        else if (line == "quit")
            app.quit();
    });

    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    const int status = app.exec();
    popup.reset();
    return status;
}
