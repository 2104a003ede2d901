// The shared host state, created once at start and reachable from every command.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "json.h"
#include "profile/profile_state.h"

namespace kivo {

// The language of the page, which the host's own texts (tray, file dialogs) follow.
enum class Language { Russian, English };

struct WindowFlags {
  std::atomic<bool> interfaceReady{false};  // set by ui_ready, cleared when the page is lost
  std::atomic<bool> closeAllowed{false};    // set once by window_action "close"
};

struct UpdateState {
  std::mutex offerLock;
  std::optional<Json> offer;
  std::mutex stagedLock;
  std::optional<std::filesystem::path> staged;
};

struct HostState {
  std::unique_ptr<profile::ProfileState> profile;
  UpdateState update;
  WindowFlags window;
  std::atomic<Language> language{Language::Russian};  // told by the page with ui_ready
};

}  // namespace kivo
