// GIO before any Qt header: Qt defines `signals`, a field name of GIO's.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "capture/core/CameraPortal.h"

#include <algorithm>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Well-known bus name and object path of the desktop portal, plus the two interfaces this exchange
// uses: the camera calls and the per-request Response signal.
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kCameraInterface = "org.freedesktop.portal.Camera";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// Deleters that let std::unique_ptr release GLib objects, variants and errors on every return
// path.
template <typename T>
struct GObjectFree {
    void operator()(T* object) const { g_object_unref(object); }
};
struct GVariantFree {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
using OwnedConnection = std::unique_ptr<GDBusConnection, GObjectFree<GDBusConnection>>;
using OwnedFdList = std::unique_ptr<GUnixFDList, GObjectFree<GUnixFDList>>;
using OwnedVariant = std::unique_ptr<GVariant, GVariantFree>;
using OwnedGError = std::unique_ptr<GError, GErrorRelease>;

// Builds an outcome with only access and reason set; every other field keeps its default.
CameraPortalOutcome Without(CameraAccess access, const QString& reason)
{
    CameraPortalOutcome outcome;
    outcome.access = access;
    outcome.reason = reason;
    return outcome;
}

// Whether a call failed because nothing on the bus answers for the camera portal.
bool PortalMissing(const GError* error)
{
    // These five codes mean the name has no owner or lacks the camera interface, method or object;
    // any other error is treated as a real failure of the portal.
    for (GDBusError code : {G_DBUS_ERROR_SERVICE_UNKNOWN, G_DBUS_ERROR_NAME_HAS_NO_OWNER, G_DBUS_ERROR_UNKNOWN_METHOD,
                            G_DBUS_ERROR_UNKNOWN_INTERFACE, G_DBUS_ERROR_UNKNOWN_OBJECT})
        if (g_error_matches(error, G_DBUS_ERROR, code))
            return true;
    return false;
}

// One exchange with the portal: a private connection whose signals arrive on a main context of
// this thread's own, and a deadline for all of it.
class PortalExchange {
public:
    // The deadline is in monotonic microseconds, so a 3000 ms timeout gives now + 3,000,000.
    // Pushing the context first means signal subscriptions made later on this thread dispatch on
    // it.
    explicit PortalExchange(std::chrono::milliseconds timeout)
        : context(g_main_context_new()), deadline(g_get_monotonic_time() + gint64(timeout.count()) * 1000)
    {
        g_main_context_push_thread_default(context);
    }
    ~PortalExchange()
    {
        // Unsubscribe before closing so OnResponse cannot fire into a half-destroyed object; the
        // pop below must run on the thread that did the push.
        if (subscription)
            g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
        if (bus)
            g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
        bus.reset();
        // Let the connection's last callbacks run before the context goes.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
    PortalExchange(const PortalExchange&) = delete;
    PortalExchange& operator=(const PortalExchange&) = delete;

    CameraPortalOutcome Run();

private:
    // Converts the remaining microseconds to milliseconds, clamped at zero: 1,500,400 µs left
    // gives 1500.
    int MillisecondsLeft() const { return int(std::max<gint64>(0, (deadline - g_get_monotonic_time()) / 1000)); }
    QString Connect();
    CameraPortalOutcome AccessCamera();
    CameraPortalOutcome OpenPipeWireRemote();
    void Subscribe(const QString& requestPath);
    bool WaitForResponse();

    // The Response signal carries (ua{sv}); only the leading uint is kept, and answered is what
    // releases WaitForResponse.
    static void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer self)
    {
        auto* exchange = static_cast<PortalExchange*>(self);
        g_variant_get_child(parameters, 0, "u", &exchange->response);
        exchange->answered = true;
    }

    GMainContext* context;
    gint64 deadline;  // monotonic, microseconds
    OwnedConnection bus;
    guint subscription = 0;
    bool answered = false;
    // Stays 2 until a Response arrives; only read once answered is true.
    guint32 response = 2;
};

QString PortalExchange::Connect()
{
    GError* error = nullptr;
    // On failure error is set and address is null, so the message is read before freeing.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        const QString reason = QStringLiteral("there is no session bus (%1)").arg(QString::fromUtf8(error->message));
        g_error_free(error);
        return reason;
    }
    // A private connection that authenticates and registers on the bus, which gives it the unique
    // name AccessCamera needs for the request path.
    bus.reset(g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                      | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    g_free(address);
    if (!bus) {
        const QString reason =
            QStringLiteral("the session bus cannot be reached (%1)").arg(QString::fromUtf8(error->message));
        g_error_free(error);
        return reason;
    }
    // An empty string means connected; Run treats any text as the reason there is no portal.
    return {};
}

void PortalExchange::Subscribe(const QString& requestPath)
{
    // Replaces any earlier subscription, so at most one request path is watched.
    if (subscription)
        g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    subscription = g_dbus_connection_signal_subscribe(bus.get(), kPortalName, kRequestInterface, "Response",
                                                      requestPath.toUtf8().constData(), nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, &PortalExchange::OnResponse, this,
                                                      nullptr);
}

bool PortalExchange::WaitForResponse()
{
    while (!answered) {
        const int left = MillisecondsLeft();
        if (left <= 0)
            return false;
        // The timer only wakes the blocking iteration at the deadline; its callback does nothing.
        // It is destroyed after each pass because a signal may have woken the loop first and left
        // it attached.
        GSource* timer = g_timeout_source_new(guint(left));
        g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, context);
        // Blocks until the Response signal or the timer dispatches, then the loop rechecks
        // answered and the time left.
        g_main_context_iteration(context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    return true;
}

CameraPortalOutcome PortalExchange::AccessCamera()
{
    // The request object is known before the call (the portal names it after our connection and
    // the token), so its answer cannot come before we listen for it.
    const QString token = QStringLiteral("vistrel%1").arg(g_random_int());
    // A unique name such as ":1.42" becomes "1_42", so the expected path is
    // /org/freedesktop/portal/desktop/request/1_42/vistrel<token>.
    QString sender = QString::fromUtf8(g_dbus_connection_get_unique_name(bus.get())).mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected = QStringLiteral("%1/request/%2/%3").arg(QLatin1String(kPortalPath), sender, token);
    Subscribe(expected);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // The handle_token option is what makes the portal use this token in the request path.
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.toUtf8().constData()));
    GError* error = nullptr;
    // NO_AUTO_START makes an absent portal fail with one of the errors PortalMissing checks; the
    // timeout is kept at least 1 ms even once the deadline has passed.
    OwnedVariant reply(g_dbus_connection_call_sync(bus.get(), kPortalName, kPortalPath, kCameraInterface,
                                                   "AccessCamera", g_variant_new("(a{sv})", &options),
                                                   G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                   std::max(1, MillisecondsLeft()), nullptr, &error));
    if (!reply) {
        OwnedGError owned(error);
        const QString why = QString::fromUtf8(error->message);
        if (PortalMissing(error))
            return Without(CameraAccess::NoPortal, QStringLiteral("there is no camera portal (%1)").arg(why));
        return Without(CameraAccess::Failed, QStringLiteral("the camera portal refused the request (%1)").arg(why));
    }
    // An older portal names the request object its own way: listen there instead.
    const gchar* handle = nullptr;
    // "&o" borrows the path from reply, which stays alive for the rest of this function.
    g_variant_get(reply.get(), "(&o)", &handle);
    // Skipped when the answer already came on the expected path, since resubscribing would be
    // pointless.
    if (!answered && QString::fromUtf8(handle) != expected)
        Subscribe(QString::fromUtf8(handle));
    if (!WaitForResponse())
        return Without(CameraAccess::Failed, QStringLiteral("the camera portal gave no answer in time"));
    // Code 1 is reported as cancelled; any other non-zero code, including the initial 2, is
    // reported as refused.
    if (response != 0)
        return Without(CameraAccess::Refused, response == 1 ? QStringLiteral("camera access was cancelled")
                                                            : QStringLiteral("camera access was refused"));
    return Without(CameraAccess::Granted, {});
}

CameraPortalOutcome PortalExchange::OpenPipeWireRemote()
{
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GUnixFDList* received = nullptr;
    GError* error = nullptr;
    OwnedVariant reply(g_dbus_connection_call_with_unix_fd_list_sync(
        bus.get(), kPortalName, kPortalPath, kCameraInterface, "OpenPipeWireRemote", g_variant_new("(a{sv})", &options),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, std::max(1, MillisecondsLeft()), nullptr, &received,
        nullptr, &error));
    // Takes ownership of the fd list even when the call failed, so it is freed on every path.
    OwnedFdList fds(received);
    if (!reply) {
        OwnedGError owned(error);
        return Without(CameraAccess::Failed, QStringLiteral("the camera portal opened no PipeWire connection (%1)")
                                                 .arg(QString::fromUtf8(error->message)));
    }
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    // The "h" value is an index into the fd list, not an fd; g_unix_fd_list_get returns a
    // duplicate, so the list can be freed while the returned fd stays open.
    const int fd = fds && index >= 0 && index < g_unix_fd_list_get_length(fds.get())
        ? g_unix_fd_list_get(fds.get(), index, nullptr)
        : -1;
    if (fd < 0)
        return Without(CameraAccess::Failed, QStringLiteral("the camera portal sent no PipeWire connection"));
    CameraPortalOutcome outcome;
    outcome.access = CameraAccess::Granted;
    outcome.pipewireFd = fd;
    return outcome;
}

// Granted from Run only comes from OpenPipeWireRemote, so it always carries a PipeWire fd; every
// other result is passed through from Connect or AccessCamera.
CameraPortalOutcome PortalExchange::Run()
{
    const QString unreachable = Connect();
    if (!unreachable.isEmpty())
        return Without(CameraAccess::NoPortal, unreachable);
    const CameraPortalOutcome access = AccessCamera();
    return access.access == CameraAccess::Granted ? OpenPipeWireRemote() : access;
}

}  // namespace

// Synchronous: the exchange lives on the caller's stack, so its main context is pushed and popped
// on the calling thread.
CameraPortalOutcome OpenCameraPortal(std::chrono::milliseconds timeout)
{
    PortalExchange exchange(timeout);
    return exchange.Run();
}

// The outcome shared by the asking thread and the waiting ones; the fd goes with the last owner.
struct CameraPortalShared {
    ~CameraPortalShared()
    {
        if (outcome.pipewireFd >= 0)
            close(outcome.pipewireFd);
    }
    // guard protects done and outcome; ended is signalled once when the worker stores the outcome.
    std::mutex guard;
    std::condition_variable ended;
    bool done = false;
    CameraPortalOutcome outcome;
};

// until is fixed here, so the time spent before Wait is called counts against the same bound.
CameraPortalRequest::CameraPortalRequest(std::chrono::milliseconds timeout)
    : shared(std::make_shared<CameraPortalShared>()), until(std::chrono::steady_clock::now() + timeout)
{
    // Detached: a bus that hangs (the exchange's own bound does not cover connecting) keeps
    // neither a waiter nor the program's exit waiting.
    std::thread([state = shared, timeout] {
        // The lambda holds its own shared_ptr, so the shared state outlives this request if the
        // worker finishes later.
        CameraPortalOutcome outcome = OpenCameraPortal(timeout);
        std::lock_guard lock(state->guard);
        state->outcome = std::move(outcome);
        state->done = true;
        state->ended.notify_all();
    }).detach();
}

CameraPortalRequest::~CameraPortalRequest() = default;

// Can be called more than once; each call returns a copy of the same stored outcome.
CameraPortalOutcome CameraPortalRequest::Wait() const
{
    // A little beyond the exchange's own bound, for its last steps.
    constexpr std::chrono::milliseconds kGrace(200);
    std::unique_lock lock(shared->guard);
    // The predicate covers spurious wakeups and an outcome that was already stored before Wait was
    // called.
    if (!shared->ended.wait_until(lock, until + kGrace, [&] { return shared->done; }))
        return Without(CameraAccess::Failed, QStringLiteral("the camera portal gave no answer in time"));
    return shared->outcome;
}
