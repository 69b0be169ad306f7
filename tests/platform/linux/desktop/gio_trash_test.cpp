/*
 * Trashes a real file through GioTrash and checks the result on disk, then trashes the same path
 * again to see the failure text.
 */
#include "platform/linux/desktop/gio_trash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"

namespace corvana::platform {
namespace {

namespace fs = std::filesystem;

// GLib reads the data folder once per process, so this one test owns the process's trash.
TEST(GioTrash, MovesTheFileIntoTheHomeTrashWithWhatRestoringNeeds) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  // Has to precede the first trash call, or the file would land in the trash of whoever runs the
  // test.
  ASSERT_EQ(::setenv("XDG_DATA_HOME", data.c_str(), 1), 0);
  const fs::path file = dir.path() / "Corvana" / "corvana_20250307_090502.wav";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "RIFF";

  GioTrash trash;
  ASSERT_TRUE(trash.trash(file));
  EXPECT_FALSE(fs::exists(file));
  const fs::path kept = data / "Trash" / "files" / file.filename();
  // Four bytes, the length of "RIFF", show that the content moved along with the name.
  EXPECT_EQ(fs::file_size(kept), 4u);
  std::ifstream info(data / "Trash" / "info" / (file.filename().string() + ".trashinfo"));
  std::string text((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
  // Trash info files percent-encode the path, so this raw comparison needs a path without
  // characters that get escaped.
  EXPECT_NE(text.find("Path=" + file.string()), std::string::npos) << text;

  const auto missing = trash.trash(file);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace corvana::platform
