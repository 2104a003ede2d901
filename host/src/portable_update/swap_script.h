// The script that replaces the program with its staged update after the program has ended. It is
// run as `/bin/sh SCRIPT TARGET STAGED PID`, so no path is ever written into its text.
#pragma once

#include <string_view>

namespace kivo::update {

inline constexpr int kSwapWaitedTooLong = 10;  // the program did not end; nothing was changed
inline constexpr int kSwapRolledBack = 11;     // the swap failed; the old program is back

// The script's backup of the program: the program's name, this, and the script's process id.
inline constexpr std::string_view kBackupInfix = ".kivo-backup-";

extern const std::string_view kSwapScript;

}  // namespace kivo::update
