#pragma once

#include <memory>

#include "library/file_trash.h"

namespace corvana {

// The desktop trash of the platform this build is for.
std::unique_ptr<library::FileTrash> make_file_trash();

}  // namespace corvana
