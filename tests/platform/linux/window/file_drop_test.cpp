// Which of a drop's URIs are files the import can read where they lie. The drag itself is the
// desktop test's (session/file_drop_test.py), against the real window.
#include "platform/linux/window/file_drop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_names.h"

namespace corvana::platform {
namespace {

struct Drop {
  const char* description;
  // Written without the closing null, which the test adds.
  std::vector<const char*> uris;
  std::vector<std::string> paths;
};

class DroppedLocalFiles : public ::testing::TestWithParam<Drop> {};

TEST_P(DroppedLocalFiles, KeepsTheLocalFilesInTheirOrder) {
  // The parameter is const, so a copy is made to take the null pointer that ends the list, as in a
  // GLib string array.
  std::vector<const char*> uris = GetParam().uris;
  uris.push_back(nullptr);
  EXPECT_EQ(dropped_local_files(uris.data()), GetParam().paths);
}

// The escapes %C3%A9 are the two UTF-8 bytes of é, while %E9 alone is no valid UTF-8, so that file
// is left out. A host is accepted when it is localhost; fileserver names another machine, whose
// path would mean nothing here.
INSTANTIATE_TEST_SUITE_P(
    Drops, DroppedLocalFiles,
    ::testing::Values(
        Drop{"one file", {"file:///home/u/Music/call.mp3"}, {"/home/u/Music/call.mp3"}},
        Drop{"a name with escapes",
             {"file:///home/u/Weekly%20call%20%C3%A9t%C3%A9.m4a"},
             {"/home/u/Weekly call été.m4a"}},
        Drop{
            "several, in order", {"file:///a.wav", "file:///b.flac", "file:///c.ogg"}, {"/a.wav", "/b.flac", "/c.ogg"}},
        Drop{"a link is no file", {"https://example.com/agenda.mp3"}, {}},
        Drop{"files and a link", {"file:///a.wav", "https://example.com/b.mp3", "file:///c.ogg"}, {"/a.wav", "/c.ogg"}},
        Drop{"this machine by name", {"file://localhost/a.wav"}, {"/a.wav"}},
        Drop{"a file of another machine", {"file://fileserver/share/call.mp3"}, {}},
        Drop{"a name that is not UTF-8", {"file:///home/u/caf%E9.mp3"}, {}}, Drop{"no URI at all", {}, {}}),
    DescriptionName{});

// A null list differs from the "no URI at all" case above, where the list exists and holds just
// its closing null.
TEST(DroppedLocalFiles, NoListIsNoFile) { EXPECT_EQ(dropped_local_files(nullptr), std::vector<std::string>{}); }

}  // namespace
}  // namespace corvana::platform
