#pragma once

#include <gio/gio.h>

#include <cstdint>

#include "base/unique_fd.h"
#include "platform/linux/glib_ptr.h"

namespace corvana::platform {

// A stream of `length` bytes of `file` from `offset`, read with pread as the web view asks for
// them (on GIO's worker threads), so a range of a recording of hours is never held in memory.
// The stream owns the descriptor.
GRefPtr<GInputStream> file_range_stream(base::UniqueFd file, std::uint64_t offset, std::uint64_t length);

}  // namespace corvana::platform
