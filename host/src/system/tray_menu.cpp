#include "system/tray_menu.h"

#include "lib/startup.h"

namespace kivo::system {

platform::TrayConfig trayConfig(std::string iconPng, std::function<void()> open,
                                std::function<void()> quit) {
  return {kApplicationId,
          std::move(iconPng),
          kTrayTooltip,
          {{"open", "Открыть Kivo.", std::move(open)}, {"quit", "Выйти", std::move(quit)}}};
}

}  // namespace kivo::system
