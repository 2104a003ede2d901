#include "lib/window_config.h"

#include <regex>
#include <stdexcept>

#include "kivo_page_policy.h"

namespace kivo {

std::string contentSecurityPolicy(std::string_view syncOrigin) {
  std::string policy = kPagePolicy;
  if (syncOrigin.empty()) return policy;
  static constexpr std::string_view kConnect = "connect-src 'self'";
  std::size_t at = policy.find(kConnect);
  if (at == std::string::npos) throw std::logic_error("the page policy has no connect-src 'self'");
  policy.insert(at + kConnect.size(), " " + std::string(syncOrigin));
  return policy;
}

std::string syncOrigin(std::string_view configured) {
  // Only a bare origin may go into the policy: nothing that could end or extend its directive.
  static const std::regex origin(
      R"(https?://([A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?)");
  std::string value(configured);
  return std::regex_match(value, origin) ? value : std::string();
}

}  // namespace kivo
