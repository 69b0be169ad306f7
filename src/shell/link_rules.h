#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvana::shell {

// Links the page may hand to the desktop: http, https, mailto and tel, nothing else.
std::expected<void, std::string> check_external_link(std::string_view url);

}  // namespace corvana::shell
