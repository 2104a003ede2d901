/*
 * Builds the tray's content from the host texts of a language: the application id, the icon, a
 * tooltip, and the items "open" then "quit". relabelTray takes its texts from trayItemTexts, which
 * keeps the relabelled texts in the same order as trayConfig's items.
 */
#include "system/tray_menu.h"

#include "lib/startup.h"
#include "system/host_texts.h"

namespace kivo::system {

platform::TrayConfig trayConfig(std::string iconPng, std::function<void()> open,
                                std::function<void()> quit, Language language) {
  const HostTexts& texts = hostTexts(language);
  return {kApplicationId,
          std::move(iconPng),
          texts.trayTooltip,
          {{"open", texts.trayOpen, std::move(open)}, {"quit", texts.trayQuit, std::move(quit)}}};
}

std::vector<std::string> trayItemTexts(Language language) {
  const HostTexts& texts = hostTexts(language);
  return {texts.trayOpen, texts.trayQuit};
}

void relabelTray(platform::Tray& tray, Language language) {
  tray.relabel(hostTexts(language).trayTooltip, trayItemTexts(language));
}

}  // namespace kivo::system
