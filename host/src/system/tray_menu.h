// The tray icon's content: image, tooltip and the two menu items, in the page's language.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/host_state.h"
#include "platform/interface/tray.h"

namespace kivo::system {

// "Открыть Kivo." runs `open` (un-minimise, show, focus); "Выйти" runs `quit` (a close of the main
// window, which goes through the close protocol).
platform::TrayConfig trayConfig(std::string iconPng, std::function<void()> open,
                                std::function<void()> quit, Language language);

// The menu items' texts in `language`, in the menu's order.
std::vector<std::string> trayItemTexts(Language language);

// Puts the tray's tooltip and menu into `language`.
void relabelTray(platform::Tray& tray, Language language);

}  // namespace kivo::system
