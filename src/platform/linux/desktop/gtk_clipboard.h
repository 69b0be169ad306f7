#pragma once

#include "shell/clipboard.h"

namespace corvana::platform {

// The CLIPBOARD selection of the display GTK opened, the one the desktop's Paste reads (not the
// PRIMARY selection of a middle click).
class GtkTextClipboard final : public shell::Clipboard {
 public:
  std::expected<void, std::string> set_text(std::string_view text) override;
};

}  // namespace corvana::platform
