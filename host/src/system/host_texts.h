// The texts the host draws itself (tray, file dialogs), in the language the page told it.
#pragma once

#include "lib/host_state.h"

namespace kivo::system {

struct HostTexts {
  const char* trayTooltip;
  const char* trayOpen;
  const char* trayQuit;
  const char* exportTitle;
  const char* importTitle;
  const char* saveButton;  // GTK mnemonics: "_" marks the access key
  const char* openButton;
  const char* cancelButton;
  const char* journalFilter;
};

const HostTexts& hostTexts(Language language);

}  // namespace kivo::system
