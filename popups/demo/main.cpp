// Shows one popup on its own with sample content, over a plain stand-in for the main window,
// for screenshots and for the GUI tests.
//
//   vistrel_popupdemo <popup> [--main X,Y] [--quit-after MS] [--bare]
//
// popup: cameras (or menu), sounds, resolutions, empty-menu, settings, settings-none, about.
// The stand-in main window is 670 x 510 at X,Y (default 100,100); the popup opens where the
// main window would open it, once the stand-in is on screen. With --bare the stand-in stays
// hidden, so the popup stands on the bare desktop. --quit-after ends the demo after MS
// milliseconds, popup open or not.
//
// What happens is told as the program tells tests (see app/TestEvents.h): with
// VISTREL_TEST_EVENTS naming a file, one JSON object per line is appended to it, and the same
// is printed on stdout for a person watching.
//   main {x, y, width, height}           the stand-in's geometry
//   opened {popup, x, y, width, height, alpha_at_open}  the popup is on screen at full opacity,
//                                        painted (alpha_at_open: its fade's alpha as it opened)
//   ready {window}                       after the first "opened": the popup's X window id
//   geometry {popup, x, y, width, height}  answer to the command "geometry"
//   closed {popup, selected}             the popup closed (selected: a list menu's selectedItem)
//   set {id, value, mode, accepted}      a picture property was sent to the camera (mode: manual
//                                        or auto)
//   link {url}                           the About window's link was clicked
//   synced {}                            answer to the command "sync": every X event so far has
//                                        been handled and what it asked for painted
// Commands on stdin, one per line: open (open the popup again), vanish (the camera goes away),
// geometry, sync, quit.

#include "popups/CAboutDlg.h"
#include "popups/CBottomMenu.h"
#include "popups/CMenuDlg.h"
#include "capture/core/FakeMediaBackend.h"

#include "capture/core/PictureProperties.h"
#include "skin/DrawingPrimitives.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

constexpr int kMainWidth = 670;
constexpr int kMainHeight = 510;

// Where the demo's events go: the file VISTREL_TEST_EVENTS names, when it names one, and
// stdout. UI thread only.
class DemoEvents {
public:
    DemoEvents()
    {
        const QString path = qEnvironmentVariable("VISTREL_TEST_EVENTS");
        if (!path.isEmpty()) {
            file.setFileName(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
                std::cerr << "VISTREL_TEST_EVENTS: cannot open " << path.toStdString() << "\n";
        }
        clock.start();
    }

    void Emit(const QString& name, QJsonObject fields = {})
    {
        fields.insert(QStringLiteral("event"), name);
        fields.insert(QStringLiteral("ms"), clock.elapsed());
        const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
        std::cout << line.constData() << std::flush;
        // One write per line: a reader never sees half an event.
        if (file.isOpen() && file.write(line) != line.size())
            std::cerr << "VISTREL_TEST_EVENTS: an event could not be written\n";
    }

private:
    QFile file;
    QElapsedTimer clock;
};

QJsonObject GeometryFields(const QWidget& w)
{
    const QRect r = w.geometry();
    return {{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}

QJsonObject PopupFields(const QString& name, const QWidget& w)
{
    QJsonObject fields = GeometryFields(w);
    fields.insert(QStringLiteral("popup"), name);
    return fields;
}

// Handles every X event sent so far and paints what they asked for, so that the X server shows
// the result of everything before.
void SettleWithTheServer()
{
    QGuiApplication::sync();
    QCoreApplication::sendPostedEvents();
    QGuiApplication::sync();
}

// A plain dark window standing where the main window would be, with the places of its buttons.
class StandInMainWindow : public QWidget {
public:
    // Called once, after the first paint.
    std::function<void()> onFirstPaint;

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
        if (onFirstPaint)
            QTimer::singleShot(0, this, std::exchange(onFirstPaint, nullptr));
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

    DemoEvents events;
    StandInMainWindow mainWindow;
    mainWindow.move(mainPos);
    events.Emit(QStringLiteral("main"), GeometryFields(mainWindow));

    // The sample camera: brightness, contrast, sharpness and gamma; no saturation or white
    // balance. Hue and gain exist but have no row of their own.
    auto controls = std::make_shared<FakeMediaControls>();
    controls->Add(FakeMediaControls::Brightness, 0, 255, 1, 128, 128);
    controls->Add(FakeMediaControls::Contrast, 0, 100, 1, 50, 70);
    controls->Add(FakeMediaControls::Hue, -180, 180, 1, 0, 0);
    controls->Add(FakeMediaControls::Sharpness, 0, 7, 1, 3, 3);
    controls->Add(FakeMediaControls::Gamma, 100, 500, 10, 220, 220);
    controls->Add(FakeMediaControls::Gain, 0, 100, 1, 0, 0);
    controls->onSet = [&events](const FakeMediaControls::SetCall& call) {
        events.Emit(QStringLiteral("set"), {{"id", int(call.id)},
                                            {"value", int(call.value)},
                                            {"mode", call.flags == PictureControls::FlagsAuto ? "auto" : "manual"},
                                            {"accepted", call.accepted}});
    };
    CaptureDevice camera;
    camera.friendlyName = QStringLiteral("Демонстрационная камера");
    camera.pictureAmp = controls;
    ReadPictureProperties(camera);

    const std::unique_ptr<QImage> buttonSheet = LoadPngResource(131);
    const std::unique_ptr<QImage> badgeSheet = LoadPngResource(138);

    std::unique_ptr<CPNGDialog> popup;
    std::function<void()> open;
    std::function<bool()> shown;
    // What a closing tells besides the popup's name.
    std::function<QJsonObject()> closedFields = [] { return QJsonObject(); };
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
        shown = [m] { return m->panelShown; };
        closedFields = [m] { return QJsonObject{{"selected", int(m->selectedItem)}}; };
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
        shown = [p] { return p->panelShown; };
        name = QStringLiteral("settings");
        popup = std::move(panel);
    } else if (mode == QLatin1String("about")) {
        auto about = std::make_unique<CAboutDlg>();
        about->Create(CAboutDlg::kTemplateId, &mainWindow);
        about->openUrl = [&events](const QUrl& url) { events.Emit(QStringLiteral("link"), {{"url", url.toString()}}); };
        CAboutDlg* a = about.get();
        open = [a, &mainWindow] { a->OpenCentredOn(mainWindow.geometry()); };
        shown = [a] { return a->panelShown; };
        name = QStringLiteral("about");
        popup = std::move(about);
    } else {
        std::cerr << "unknown popup: " << mode.toStdString() << "\n";
        return 2;
    }

    CPNGDialog* window = popup.get();
    // An opening is told once the popup is on screen at full opacity with its paint done; the
    // first one also tells that the demo is ready.
    bool openingTold = true;
    bool ready = false;
    int alphaAtOpen = 0;  // the popup's fade at its opening: 255 when it opened without one
    QTimer openWatch;
    openWatch.setInterval(10);
    QObject::connect(&openWatch, &QTimer::timeout, &app, [&] {
        const QWindow* handle = window->windowHandle();
        if (openingTold || !handle || !handle->isExposed() || !window->PaintsStraightIntoWindow())
            return;
        SettleWithTheServer();
        openingTold = true;
        openWatch.stop();
        QJsonObject opened = PopupFields(name, *window);
        opened.insert(QStringLiteral("alpha_at_open"), alphaAtOpen);
        events.Emit(QStringLiteral("opened"), opened);
        if (!std::exchange(ready, true))
            events.Emit(QStringLiteral("ready"), {{"window", QString::number(window->winId())}, {"pid", qint64(::getpid())}});
    });
    auto openAndWatch = [&] {
        open();
        alphaAtOpen = window->m_nAlpha;
        openingTold = false;
        openWatch.start();
    };
    // Open once the stand-in is on screen, as the main window opens popups over itself.
    if (bare) {
        QTimer::singleShot(0, &app, openAndWatch);
    } else {
        mainWindow.onFirstPaint = openAndWatch;
        mainWindow.show();
    }

    // The main window polls its popups every 100 ms; so does the demo, to tell closings.
    bool wasShown = false;
    QTimer pollTimer;
    QObject::connect(&pollTimer, &QTimer::timeout, &app, [&] {
        const bool isShown = shown();
        if (wasShown && !isShown) {
            SettleWithTheServer();
            QJsonObject fields = closedFields();
            fields.insert(QStringLiteral("popup"), name);
            events.Emit(QStringLiteral("closed"), fields);
        }
        wasShown = isShown;
    });
    pollTimer.start(100);

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            commands.setEnabled(false);  // stdin closed: keep running until killed
            return;
        }
        if (line == "open") {
            openAndWatch();
        } else if (line == "vanish") {
            controls->vanished = true;
        } else if (line == "geometry") {
            events.Emit(QStringLiteral("geometry"), PopupFields(name, *window));
        } else if (line == "sync") {
            SettleWithTheServer();
            events.Emit(QStringLiteral("synced"));
        } else if (line == "quit") {
            app.quit();
        }
    });

    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    const int status = app.exec();
    popup.reset();
    return status;
}
