// The tray icon's content: image, tooltip and the two menu items.
#pragma once

#include <functional>
#include <string>

#include "platform/interface/tray.h"

namespace kivo::system {

inline constexpr const char* kTrayTooltip = "Kivo. — личная траектория";

// "Открыть Kivo." runs `open` (un-minimise, show, focus); "Выйти" runs `quit` (a close of the main
// window, which goes through the close protocol).
platform::TrayConfig trayConfig(std::string iconPng, std::function<void()> open,
                                std::function<void()> quit);

}  // namespace kivo::system
