#include "lib/window_config.h"

namespace kivo {

std::string contentSecurityPolicy(std::string_view syncOrigin) {
  std::string connect = "'self'";
  if (!syncOrigin.empty()) connect += " " + std::string(syncOrigin);
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data:; connect-src " +
         connect + "; object-src 'none'; base-uri 'none'";
}

}  // namespace kivo
