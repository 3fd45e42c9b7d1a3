// Sends the running application one Open with COUNT made-up absolute paths over the session
// bus and prints how long the answer took, in ms, and the answer: "ok" or the error's name and
// text. The message is built before the clock starts, so only the bus and the application count.
// Run: kest-bus-open COUNT   (Benchmarks/bus-open.sh runs it)
#include <dbus/dbus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kest-bus-open COUNT\n");
        return 2;
    }
    const long count = std::strtol(argv[1], nullptr, 10);
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error.message);
        return 1;
    }
    std::string object = "/" KEST_APP_ID;
    for (char& c : object) c = c == '.' ? '/' : c == '-' ? '_' : c;
    DBusMessage* call =
        dbus_message_new_method_call(KEST_APP_ID, object.c_str(), "org.freedesktop.Application", "Open");
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) paths.push_back("/tmp/kestrand-bus-open/picture-" + std::to_string(i) + ".png");
    DBusMessageIter arguments, list, options;
    dbus_message_iter_init_append(call, &arguments);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "s", &list);
    for (const std::string& path : paths) {
        const char* text = path.c_str();
        dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &text);
    }
    dbus_message_iter_close_container(&arguments, &list);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &options);
    dbus_message_iter_close_container(&arguments, &options);

    const auto began = std::chrono::steady_clock::now();
    DBusMessage* answer = dbus_connection_send_with_reply_and_block(bus, call, 60000, &error);
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    if (answer) std::printf("%.1f ok\n", took);
    else std::printf("%.1f %s: %s\n", took, error.name, error.message);
    dbus_message_unref(call);
    if (answer) dbus_message_unref(answer);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return 0;
}
