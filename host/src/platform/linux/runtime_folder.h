// A folder of this user's own for the program's socket, lock and tray image: other users must
// neither reach these nor take their names first.
#pragma once

#include <filesystem>
#include <string_view>

namespace kivo::platform {

// "$XDG_RUNTIME_DIR/<id>", or "<user cache folder>/<id>" without a runtime folder (never a shared
// folder such as /tmp). Created with mode 0700. Throws std::runtime_error when it cannot be made,
// or when it is not a real folder (a link, say) owned by this user; a folder of this user that
// others may enter is closed to them first.
std::filesystem::path privateRuntimeFolder(std::string_view id);

}  // namespace kivo::platform
