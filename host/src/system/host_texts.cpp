/*
 * Returns one of two fixed sets of host texts, chosen by language.
 */
#include "system/host_texts.h"

namespace kivo::system {

const HostTexts& hostTexts(Language language) {
  // Function-local statics are built on the first call, so the returned references stay valid for
  // the program's life.
  static const HostTexts russian{"Kivo. — личная траектория",
                                 "Открыть Kivo.",
                                 "Выйти",
                                 "Экспорт дневника",
                                 "Импорт дневника",
                                 "_Сохранить",
                                 "_Открыть",
                                 "_Отмена",
                                 "Дневник JSON"};
  static const HostTexts english{"Kivo. — your personal journey",
                                 "Open Kivo.",
                                 "Quit",
                                 "Export journal",
                                 "Import journal",
                                 "_Save",
                                 "_Open",
                                 "_Cancel",
                                 "JSON journal"};
  // Any language other than English gets the Russian set.
  return language == Language::English ? english : russian;
}

}  // namespace kivo::system
