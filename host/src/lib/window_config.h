// The main window's fixed configuration and the page's content-security policy.
#pragma once

#include <string>
#include <string_view>

namespace kivo {

inline constexpr const char* kWindowTitle = "Kivo.";
inline constexpr int kWindowWidth = 1440;
inline constexpr int kWindowHeight = 960;
inline constexpr int kWindowMinWidth = 360;
inline constexpr int kWindowMinHeight = 480;
inline constexpr const char* kWebDataFolderName = "webview-cache";
inline constexpr const char* kDocument = "index.html";

// The page's one policy (src/content-security-policy.txt): network connections go only to the
// page's own origin and, when one is configured, the sync server's origin.
std::string contentSecurityPolicy(std::string_view syncOrigin);

// The sync server's origin: `configured` (the environment's KIVO_SYNC_ORIGIN, else the build
// option) when it is an http or https origin without a path, else empty (no sync server).
std::string syncOrigin(std::string_view configured);

}  // namespace kivo
