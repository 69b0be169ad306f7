/*
 * Moves a file to the trash through GIO, passing GIO's message back on failure, and supplies that
 * as the Linux build's FileTrash. The call blocks until GIO is done.
 */
#include "platform/linux/desktop/gio_trash.h"

#include "platform/linux/glib_ptr.h"
#include "platform/trash_platform.h"

namespace corvana {
namespace platform {

std::expected<void, std::string> GioTrash::trash(const std::filesystem::path& path) {
  auto file = GRefPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  GUniqueOutPtr<GError> error;
  if (!g_file_trash(file.get(), nullptr, error.out())) return std::unexpected(std::string(error->message));
  return {};
}

}  // namespace platform

std::unique_ptr<library::FileTrash> make_file_trash() { return std::make_unique<platform::GioTrash>(); }

}  // namespace corvana
