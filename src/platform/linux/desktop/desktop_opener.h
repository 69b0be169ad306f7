#pragma once

#include "shell/facilities.h"

namespace corvana::platform {

// Opens URLs with the desktop's default handler for their scheme, through GIO.
class DesktopOpener final : public shell::UrlOpener {
 public:
  std::expected<void, std::string> open(std::string_view url) override;
};

// Applies the link rules, then opens; failures are logged, for links the page cannot be told about.
void open_external_link(shell::UrlOpener& opener, std::string_view url);

}  // namespace corvana::platform
