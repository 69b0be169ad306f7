#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvana::shell {

// The desktop's clipboard, written as plain text, for what the user asks to paste elsewhere from
// outside the page (the tray's menu), where the page's own clipboard is out of reach.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // On the main thread. The text stays on offer while the program runs.
  virtual std::expected<void, std::string> set_text(std::string_view text) = 0;
};

}  // namespace corvana::shell
