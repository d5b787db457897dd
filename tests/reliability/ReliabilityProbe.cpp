// Small measuring tool for the scripts that drive the real program:
//   buttons WIDTH HEIGHT   where the main window puts its eight buttons at this size
//   ping WINDOW [MS]       sends _NET_WM_PING to an X window and waits for the program's answer
//   avi FILE               streams, decoded sound length and frame stamps of a recording (JSON)
//   image FILE             the size of a picture file, or failure when it does not decode
#include "mainwindow/ControlBandLayout.h"

#include "tests/common/SyntheticDevices.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <xcb/xcb.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <poll.h>

namespace {

int PrintButtons(int width, int height)
{
    static const char* const kNames[] = {"about", "close", "settings", "photo",
                                         "camera", "sound", "resolution", "record"};
    for (int b = 0; b < kButtonCount; ++b) {
        const SkinRect r = mainwindow::ButtonRect(ButtonIndex(b), QSize(width, height), true);
        std::printf("%s %d %d %d %d\n", kNames[b], r.left, r.top, r.right, r.bottom);
    }
    return 0;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The window manager's liveness check: the client answers a ping from its event loop by
// sending the message back to the root window. Exit 0 and the round trip in ms when it did.
int Ping(xcb_window_t window, int timeoutMs)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    // Qt sends its answer for StructureNotify listeners, others for SubstructureNotify ones.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");

    const auto start = std::chrono::steady_clock::now();
    const uint32_t token = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        start.time_since_epoch()).count());
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = token;
    message.data.data32[2] = window;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection);

    int result = 1;
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start).count();
        if (elapsed > timeoutMs)
            break;
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection))
                break;
            pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&fd, 1, int(timeoutMs - elapsed));
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (answer->type == protocols && answer->data.data32[0] == ping && answer->data.data32[1] == token
                && answer->data.data32[2] == window) {
                std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start).count()));
                result = 0;
            }
        }
        std::free(event);
        if (result == 0)
            break;
    }
    if (result != 0)
        std::printf("no answer within %d ms\n", timeoutMs);
    xcb_disconnect(connection);
    return result;
}

// Everything a test asks of a recording, as one JSON object.
int DescribeRecording(const QString& path)
{
    const std::vector<sessiontest::StreamFacts> streams = sessiontest::ProbeStreams(path);
    QJsonArray list;
    QJsonObject out;
    for (const auto& s : streams) {
        list.append(QJsonObject{{"type", s.type}, {"codec", s.codec}, {"width", s.width}, {"height", s.height},
                                {"frames", s.frames}, {"start", s.start}, {"duration", s.duration}});
        if (s.type == QLatin1String("video") && !out.contains("stamps")) {
            const std::vector<int> stamps = sessiontest::DecodeStamps(path, s.width, s.height);
            int breaks = 0;
            int unreadable = 0;
            for (size_t i = 0; i < stamps.size(); ++i) {
                unreadable += stamps[i] < 0;
                breaks += i > 0 && stamps[i] != ((stamps[i - 1] + 1) & 0xFFFF);
            }
            out["stamps"] = QJsonObject{{"count", int(stamps.size())},
                                        {"first", stamps.empty() ? -1 : stamps.front()},
                                        {"last", stamps.empty() ? -1 : stamps.back()},
                                        {"breaks", breaks}, {"unreadable", unreadable}};
        }
        if (s.type == QLatin1String("audio") && !out.contains("audio_seconds")) {
            out["audio_seconds"] = sessiontest::DecodedAudioSeconds(path);
            // Where a tone played throughout: the 100 ms blocks after the first half second
            // that are silent, each a hole in the sound.
            const std::vector<bool> silent = sessiontest::SilentSoundBlocks(path);
            QJsonArray holes;
            for (size_t i = 5; i < silent.size(); ++i)
                if (silent[i])
                    holes.append(int(i));
            out["silent_blocks"] = holes;
        }
    }
    out["streams"] = list;
    // What the file claims: the frames its header counts, and the picture places its index names
    // (-1: no index), with how many of them hold a frame.
    const std::vector<int> places = sessiontest::VideoChunkSizes(path);
    out["header_frames"] = sessiontest::AviHeaderFrames(path);
    out["index_places"] = places.empty() ? -1 : int(places.size());
    out["index_frames"] = int(std::count_if(places.begin(), places.end(), [](int size) { return size > 0; }));
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return streams.empty() ? 1 : 0;
}

int DescribeImage(const QString& path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        std::printf("unreadable: %s\n", qPrintable(reader.errorString()));
        return 1;
    }
    std::printf("%d %d\n", image.width(), image.height());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    if (command == QLatin1String("buttons") && args.size() == 3)
        return PrintButtons(args[1].toInt(), args[2].toInt());
    if (command == QLatin1String("ping") && args.size() >= 2)
        return Ping(xcb_window_t(args[1].toUInt(nullptr, 0)), args.size() > 2 ? args[2].toInt() : 1000);
    if (command == QLatin1String("avi") && args.size() == 2)
        return DescribeRecording(args[1]);
    if (command == QLatin1String("image") && args.size() == 2)
        return DescribeImage(args[1]);
    std::fprintf(stderr, "usage: reliability_probe buttons W H | ping WINDOW [MS] | avi FILE | image FILE\n");
    return 2;
}
