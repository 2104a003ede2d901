// The three update commands: check for a newer signed release, download and stage it beside the
// program, and hand over to the swap script. They share the two slots of the host's UpdateState.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "json.h"
#include "lib/commands.h"
#include "lib/host_state.h"
#include "portable_update/release.h"

namespace kivo::update {

inline constexpr std::uint64_t kDownloadLimit = 52428800;  // 50 MiB
inline constexpr const char* kProgressEvent = "portable-update-progress";
inline constexpr int kEndDelayMs = 700;
inline constexpr const char* kInstalledCopy =
    "Обновление недоступно: программа установлена в систему, обновляй её тем же способом, каким "
    "она установлена";

struct UpdateContext {
  UpdateState& state;
  std::function<UpdateSettings()> settings;
  std::function<std::filesystem::path()> executable;  // the running program
  std::function<void(std::string_view event, const Json& payload)> emit;
  // Asks the program to end; called from a timer thread after a started install.
  std::function<void()> endProgram;
};

Json checkPortableUpdate(UpdateContext& context);
Json downloadPortableUpdate(UpdateContext& context);
Json installPortableUpdate(UpdateContext& context);

// The name the staged update gets beside `executable` in process `processId`.
std::filesystem::path stagedPath(const std::filesystem::path& executable, int processId);

void bindUpdateCommands(CommandTable& table, UpdateContext& context);

}  // namespace kivo::update
