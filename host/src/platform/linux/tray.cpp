// The tray icon as a StatusNotifier item through libayatana-appindicator. Without a notification
// host on the session bus no icon would ever appear, so that counts as no tray; the library (and
// the menu libraries it brings) is loaded only once a host is there.
#include "platform/interface/tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <stdexcept>

#include "platform/interface/files.h"
#include "platform/interface/shared_library.h"
#include "platform/linux/runtime_folder.h"

namespace kivo::platform {
namespace fs = std::filesystem;
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

struct IndicatorFunctions {
  explicit IndicatorFunctions(const SharedLibrary& library)
      : create(library.function<decltype(&app_indicator_new_with_path)>(
            "app_indicator_new_with_path")),
        setTitle(library.function<decltype(&app_indicator_set_title)>("app_indicator_set_title")),
        setIcon(library.function<decltype(&app_indicator_set_icon_full)>(
            "app_indicator_set_icon_full")),
        setMenu(library.function<decltype(&app_indicator_set_menu)>("app_indicator_set_menu")),
        setActivationTarget(
            library.function<decltype(&app_indicator_set_secondary_activate_target)>(
                "app_indicator_set_secondary_activate_target")),
        setStatus(
            library.function<decltype(&app_indicator_set_status)>("app_indicator_set_status")) {}

  decltype(&app_indicator_new_with_path) create;
  decltype(&app_indicator_set_title) setTitle;
  decltype(&app_indicator_set_icon_full) setIcon;
  decltype(&app_indicator_set_menu) setMenu;
  decltype(&app_indicator_set_secondary_activate_target) setActivationTarget;
  decltype(&app_indicator_set_status) setStatus;
};

// Throws std::runtime_error naming the library when it cannot be loaded; a later call tries again.
const IndicatorFunctions& indicatorFunctions() {
  static const SharedLibrary library("ayatana-appindicator3", 1);
  static const IndicatorFunctions functions(library);
  return functions;
}

// The session bus when a notification host's watcher owns its name there, else nullptr.
GDBusConnection* busWithNotificationHost() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  if (owned) return bus;
  g_object_unref(bus);
  return nullptr;
}

// Notification hosts load icons by name from a theme folder, so the image goes into the program's
// private runtime folder first.
fs::path writeIcon(const TrayConfig& config) {
  fs::path folder = privateRuntimeFolder(config.id);
  replaceFileDurably(folder / (config.id + ".png"), config.iconPng);
  return folder;
}

void runCallback(GtkMenuItem*, gpointer data) {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (const std::exception&) {
  }
}

class IndicatorTray : public Tray {
 public:
  explicit IndicatorTray(const TrayConfig& config) : config_(config) {
    menu_ = GTK_MENU(gtk_menu_new());
    g_object_ref_sink(menu_);
    for (auto& item : config_.items) {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
      g_signal_connect(entry, "activate", G_CALLBACK(runCallback), &item.onSelect);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
      entries_.push_back(entry);
      if (!firstItem_) firstItem_ = entry;
    }
    gtk_widget_show_all(GTK_WIDGET(menu_));
  }

  ~IndicatorTray() override {
    if (indicator_) g_object_unref(indicator_);
    g_object_unref(menu_);
    if (bus_) g_object_unref(bus_);
  }

  void relabel(const std::string& tooltip, const std::vector<std::string>& itemTexts) override {
    for (std::size_t i = 0; i < entries_.size() && i < itemTexts.size(); ++i)
      gtk_menu_item_set_label(GTK_MENU_ITEM(entries_[i]), itemTexts[i].c_str());
    config_.tooltip = tooltip;
    if (!indicator_) return;
    api_->setTitle(indicator_, tooltip.c_str());
    api_->setIcon(indicator_, config_.id.c_str(), tooltip.c_str());
  }

  // Holding the shared bus connection keeps it from being finalised while the indicator
  // asks for it again, which otherwise now and then hands the indicator a dead connection.
  void attach(const IndicatorFunctions& api, GDBusConnection* bus, const fs::path& iconFolder) {
    api_ = &api;
    bus_ = bus;
    indicator_ = api.create(config_.id.c_str(), config_.id.c_str(),
                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS, iconFolder.c_str());
    api.setTitle(indicator_, config_.tooltip.c_str());  // shown as the tooltip
    api.setIcon(indicator_, config_.id.c_str(), config_.tooltip.c_str());
    api.setMenu(indicator_, menu_);
    // StatusNotifier hosts open the menu on a click; activation reaches the first item instead.
    if (firstItem_) api.setActivationTarget(indicator_, firstItem_);
    api.setStatus(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }

 private:
  TrayConfig config_;
  const IndicatorFunctions* api_ = nullptr;
  GtkMenu* menu_ = nullptr;
  GtkWidget* firstItem_ = nullptr;
  std::vector<GtkWidget*> entries_;
  AppIndicator* indicator_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::unique_ptr<Tray> createTray(const TrayConfig& config) {
  auto tray = std::make_unique<IndicatorTray>(config);
  fs::path iconFolder = writeIcon(config);
  GDBusConnection* bus = busWithNotificationHost();
  if (!bus) return nullptr;
  try {
    tray->attach(indicatorFunctions(), bus, iconFolder);
  } catch (const std::runtime_error& failure) {
    // Without the library there is no icon, as without a notification host: the window shows.
    g_warning("no tray icon: %s", failure.what());
    g_object_unref(bus);
    return nullptr;
  }
  return tray;
}

}  // namespace kivo::platform
