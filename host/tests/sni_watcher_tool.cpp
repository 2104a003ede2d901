// Test tool: a StatusNotifier watcher with a host, on the session bus, for tray tests without a
// desktop. Prints "ready" once it owns its name, then "registered SENDER PATH" for every item.
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Requesting this well-known name is what makes the tool the session's watcher.
constexpr const char* kName = "org.kde.StatusNotifierWatcher";
// Introspection data for the object at /StatusNotifierWatcher. `RegisterStatusNotifierHost` is
// declared but only receives the empty reply that every method gets.
constexpr const char* kInterface = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)XML";

// Registered items as "service+path" strings, in arrival order; the property getter lists them.
std::vector<std::string> items;

void onCall(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* given = nullptr;
    g_variant_get(parameters, "(&s)", &given);
    // An item names either its object path on the sender's connection or a bus name.
    std::string path = given[0] == '/' ? given : "/StatusNotifierItem";
    // For example, sender ":1.42" registering "/Item" is stored as ":1.42/Item", while a bus name
    // "org.x.App" becomes "org.x.App/StatusNotifierItem".
    std::string service = given[0] == '/' ? sender : given;
    items.push_back(service + path);
    std::printf("registered %s %s\n", service.c_str(), path.c_str());
    std::fflush(stdout);
    // A null destination broadcasts the signal to every listener on the bus.
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", kName,
                                  "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", items.back().c_str()), nullptr);
  }
  // Every call, registered or not, gets an empty reply so callers never wait for a timeout.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The two fixed properties are answered first; any other name falls through to the item list, and
// `RegisteredStatusNotifierItems` is the only other declared property.
GVariant* onProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                     GError**, gpointer) {
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& item : items) g_variant_builder_add(&list, "s", item.c_str());
  return g_variant_builder_end(&list);
}

void onBus(GDBusConnection* bus, const char*, gpointer) {
  // Static, because the registration keeps a pointer to this table for as long as the object is
  // registered.
  static const GDBusInterfaceVTable table = {onCall, onProperty, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  // The registration holds its own reference to the interface info, so the parsed node can be
  // released right after.
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &table,
                                    nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(node);
}

// stdout is flushed because a test reading through a pipe would otherwise not see the line while
// the tool keeps running.
void onName(GDBusConnection*, const char*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

// Losing the name, or never getting it, ends the main loop.
void onLost(GDBusConnection*, const char*, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, kName, G_BUS_NAME_OWNER_FLAGS_NONE, onBus, onName, onLost,
                 loop, nullptr);
  g_main_loop_run(loop);
  // The loop ends only when the name is lost, so reaching this line is reported as failure.
  return 1;
}
