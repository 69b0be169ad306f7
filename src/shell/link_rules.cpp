/*
 * Judges a link by its text alone: the part before the first colon is lower-cased and looked up in
 * a fixed list, and whatever fails a test falls through to the one refusal at the end.
 */
#include "shell/link_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fmt/format.h>

namespace corvana::shell {

std::expected<void, std::string> check_external_link(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  const auto colon = url.find(':');
  if (colon != std::string_view::npos) {
    std::string scheme(url.substr(0, colon));
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool web = scheme == "http" || scheme == "https";
    // A web link without a host ("https:foo", "http:///x") has nowhere to go.
    const bool complete =
        !web || (url.substr(colon + 1).starts_with("//") && url.size() > colon + 3 && url[colon + 3] != '/');
    if (std::ranges::find(kSchemes, scheme) != kSchemes.end() && complete &&
        std::ranges::none_of(url, [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
      return {};
    }
  }
  return std::unexpected(fmt::format("Refusing to open '{}': only http, https, mailto and tel links are opened", url));
}

}  // namespace corvana::shell
