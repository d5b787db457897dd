// A stand-in for the desktop's camera portal on a private session bus: it owns
// org.freedesktop.portal.Desktop, answers AccessCamera with the response it was told to give
// (0 granted, 1 cancelled, 2 refused; "silent": a request that is never answered, as while a
// permission dialog stays open) through the request object's Response signal, and answers
// OpenPipeWireRemote, once granted, with a new connection to the PipeWire socket it was given.
//
// Usage: camera_portal_standin RESPONSE PIPEWIRE_SOCKET
// Prints "ready" once the name is owned; prints each call it answers; ends on SIGTERM.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Describes the single interface registered at `/org/freedesktop/portal/desktop`. Its two
// properties are answered by `OnProperty`.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.portal.Camera">
    <method name="AccessCamera">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="OpenPipeWireRemote">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="h" name="fd" direction="out"/>
    </method>
    <property name="IsCameraPresent" type="b" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// State shared by every callback through the user-data pointer. `granted` is set by `AccessCamera`
// and read by `OpenPipeWireRemote`, so a remote opens only after a granted access call.
struct StandIn {
    bool silent = false;
    // Without a parsed argument the answer would be 2, a refusal.
    guint32 response = 2;
    std::string socketPath;
    bool granted = false;
    GMainLoop* loop = nullptr;
};

// Returns a connected Unix stream socket, or -1 on failure.
int ConnectToPipeWire(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-filled and at most `size - 1` bytes are copied, so the path stays
    // terminated; a longer path is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// The request object's path, as the portal names it: after the caller and its token.
std::string RequestPath(const char* sender, GVariant* options)
{
    // When the caller sends no `handle_token`, `g_variant_lookup` leaves this default in place.
    const char* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    // Dropping the first character removes the leading `:` of a unique bus name, and dots become
    // underscores. For example, `:1.42` with token `t` gives
    // `/org/freedesktop/portal/desktop/request/1_42/t`.
    std::string name = sender + 1;
    for (char& c : name)
        if (c == '.')
            c = '_';
    return std::string("/org/freedesktop/portal/desktop/request/") + name + "/" + token;
}

void AccessCamera(StandIn& self, GDBusConnection* bus, const char* sender, GVariant* parameters,
                  GDBusMethodInvocation* invocation)
{
    // `g_variant_get_child_value` returns a new reference, hence the unref once the path is built.
    GVariant* options = g_variant_get_child_value(parameters, 0);
    const std::string path = RequestPath(sender, options);
    g_variant_unref(options);
    // The handle is returned before `Response` is emitted, so the caller knows the request path
    // first. In silent mode the handle is returned and nothing follows.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    if (self.silent) {
        std::printf("AccessCamera %s -> no answer\n", sender);
        return;
    }
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    // The signal goes only to the caller, with an empty results dictionary.
    g_dbus_connection_emit_signal(bus, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", self.response, &results), nullptr);
    // Each `AccessCamera` call overwrites the grant, so a later refusal withdraws an earlier
    // grant.
    self.granted = self.response == 0;
    std::printf("AccessCamera %s -> %u\n", sender, self.response);
}

void OpenPipeWireRemote(StandIn& self, GDBusMethodInvocation* invocation)
{
    if (!self.granted) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotAllowed",
                                                   "camera access not granted");
        std::printf("OpenPipeWireRemote -> not allowed\n");
        return;
    }
    const int fd = ConnectToPipeWire(self.socketPath);
    if (fd < 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed",
                                                   "PipeWire cannot be reached");
        return;
    }
    // Handle 0 in the reply indexes the first descriptor in `fds`. The reply keeps its own
    // reference to the list, so this one is dropped.
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the fd
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
    g_object_unref(fds);
    std::printf("OpenPipeWireRemote -> fd\n");
}

// Any method other than `AccessCamera` is treated as `OpenPipeWireRemote`.
void OnCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto& self = *static_cast<StandIn*>(data);
    if (std::strcmp(method, "AccessCamera") == 0)
        AccessCamera(self, bus, sender, parameters, invocation);
    else
        OpenPipeWireRemote(self, invocation);
    // Flushed after each call so a reader on a pipe sees each line at once.
    std::fflush(stdout);
}

// `version` is 1; any other property, which here means `IsCameraPresent`, reads true.
GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer)
{
    if (std::strcmp(name, "version") == 0)
        return g_variant_new_uint32(1);
    return g_variant_new_boolean(TRUE);
}

// Runs when the bus connection is made, before the name is owned, so the object exists once
// `ready` is printed. The vtable is static because the registration keeps a pointer to it.
void OnBus(GDBusConnection* bus, const gchar*, gpointer data)
{
    static const GDBusInterfaceVTable table = {OnCall, OnProperty, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0], &table, data,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
}

void OnName(GDBusConnection*, const gchar*, gpointer)
{
    std::printf("ready\n");
    std::fflush(stdout);
}

// With `DO_NOT_QUEUE`, a name already held elsewhere is lost at once, and the loop ends.
void OnNameLost(GDBusConnection*, const gchar*, gpointer data)
{
    std::fprintf(stderr, "the portal's name cannot be owned\n");
    g_main_loop_quit(static_cast<StandIn*>(data)->loop);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RESPONSE PIPEWIRE_SOCKET\n", argv[0]);
        return 2;
    }
    StandIn self;
    // For `silent`, `atoi` gives 0, but `silent` returns before the response is ever sent.
    self.silent = std::strcmp(argv[1], "silent") == 0;
    // A non-numeric argument becomes 0, which grants access.
    self.response = guint32(std::atoi(argv[1]));
    self.socketPath = argv[2];
    self.loop = g_main_loop_new(nullptr, FALSE);
    // `g_unix_signal_add` runs this handler from the main loop, where quitting is allowed. It
    // removes itself after the first SIGTERM.
    g_unix_signal_add(SIGTERM, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, self.loop);
    const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop",
                                       G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, OnBus, OnName, OnNameLost, &self, nullptr);
    g_main_loop_run(self.loop);
    // The name is given up only after the loop ends, whether through SIGTERM or a lost name.
    g_bus_unown_name(owner);
    g_main_loop_unref(self.loop);
    return 0;
}
