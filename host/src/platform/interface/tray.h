// The notification-area icon with its menu. Each backend implements it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo::platform {

struct TrayItem {
  std::string id;
  std::string text;
  std::function<void()> onSelect;
};

struct TrayConfig {
  std::string id;       // names the icon to the system
  std::string iconPng;  // the image, PNG bytes
  std::string tooltip;
  std::vector<TrayItem> items;  // the menu, in order; activating the icon itself, where the
                                // system allows it, selects the first item
};

class Tray {
 public:
  virtual ~Tray() = default;
  // New texts for the tooltip and the menu items, in the order of the config's items.
  virtual void relabel(const std::string& tooltip, const std::vector<std::string>& itemTexts) = 0;
};

// Must run on the event-loop thread. Throws std::exception when the menu or the image cannot be
// made; returns nullptr when the system has no notification area to take the icon.
std::unique_ptr<Tray> createTray(const TrayConfig& config);

}  // namespace kivo::platform
