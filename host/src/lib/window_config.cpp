#include "lib/window_config.h"

#include <regex>

namespace kivo {

std::string contentSecurityPolicy(std::string_view syncOrigin) {
  std::string connect = "'self'";
  if (!syncOrigin.empty()) connect += " " + std::string(syncOrigin);
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data:; connect-src " +
         connect + "; object-src 'none'; base-uri 'none'";
}

std::string syncOrigin(std::string_view configured) {
  // Only a bare origin may go into the policy: nothing that could end or extend its directive.
  static const std::regex origin(
      R"(https?://([A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?)");
  std::string value(configured);
  return std::regex_match(value, origin) ? value : std::string();
}

}  // namespace kivo
