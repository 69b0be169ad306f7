#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shell/shell_api.h"

namespace corvana::platform {

using DbusmenuValue = std::variant<std::string, bool>;
using DbusmenuProperties = std::vector<std::pair<std::string, DbusmenuValue>>;

// The com.canonical.dbusmenu properties of one menu item. Labels read "_" as a mnemonic mark, so a
// literal one is doubled.
DbusmenuProperties dbusmenu_properties(const shell::MenuItem& item);

}  // namespace corvana::platform
