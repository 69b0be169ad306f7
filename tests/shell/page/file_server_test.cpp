/*
 * Tests a server that answers request paths from a set of files embedded in the program. A path is
 * decoded, looked up under a series of names and answered with a body and a content type; bodies
 * are compared with the source pages on disk. A path that matches nothing still gets the entry
 * document, so failure is expected only when that document is absent or damaged.
 */
#include "shell/page/file_server.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <fstream>
#include <sstream>

#include "support/case_names.h"
#include "log/logging.h"

namespace corvana::shell {
// Declared outside the unnamed namespace on purpose: inside it, this would declare a different
// function with internal linkage, and the link would fail.
EmbeddedFileSet test_page_files();
}

namespace corvana::shell {
namespace {

// Reads the page from the folder named by the CORVANA_TEST_PAGES macro, in binary mode so that
// images compare byte for byte.
std::string source_file(const std::string& name) {
  std::ifstream in(std::string(CORVANA_TEST_PAGES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct LookupCase {
  const char* description;
  const char* request;
  const char* served_file;  // in the test pages
  const char* content_type;
};

class FileServerLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(FileServerLookup, AnswersTheFileAndItsType) {
  const auto& c = GetParam();
  FileServer server(test_page_files());
  auto response = server.serve(c.request);
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->content_type, c.content_type);
  EXPECT_EQ(response->body, source_file(c.served_file));
}

// A name is tried as it is, then with ".html", then with "/index.html", and last comes the entry
// document. So "/about" finds about.html, "/guide" finds guide/index.html, and a missing script is
// answered with HTML, its content type included.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileServerLookup,
    testing::Values(LookupCase{"root", "/", "index.html", "text/html"},
                    LookupCase{"empty path", "", "index.html", "text/html"},
                    LookupCase{"entry document", "/index.html", "index.html", "text/html"},
                    LookupCase{"script", "/assets/app-1a2b.js", "assets/app-1a2b.js", "text/javascript"},
                    LookupCase{"style sheet", "/assets/app-1a2b.css", "assets/app-1a2b.css", "text/css"},
                    LookupCase{"png icon", "/app-icon.png", "app-icon.png", "image/png"},
                    LookupCase{"svg favicon", "/favicon.svg", "favicon.svg", "image/svg+xml"},
                    LookupCase{"percent escapes decoded", "/notes%20v1.txt", "notes v1.txt", "text/plain"},
                    LookupCase{"one trailing slash dropped", "/about.html/", "about.html", "text/html"},
                    LookupCase{"unknown extension", "/data.unknownext", "data.unknownext", "application/octet-stream"},
                    LookupCase{"name plus html", "/about", "about.html", "text/html"},
                    LookupCase{"name plus index", "/guide", "guide/index.html", "text/html"},
                    LookupCase{"missing page falls back to index", "/settings", "index.html", "text/html"},
                    LookupCase{"other letter case is another name", "/APP-ICON.PNG", "index.html", "text/html"},
                    LookupCase{"missing script gets the entry document", "/assets/other.js", "index.html", "text/html"},
                    LookupCase{"broken escape kept", "/%zz", "index.html", "text/html"}),
    DescriptionName());

TEST(FileServer, WritesOneDebugRecordPerFallback) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  // Only the level and the message are formatted, so the records can be compared exactly, without
  // a time stamp.
  sink->set_pattern("%l %v");
  auto& logger = log::shell();
  logger.sinks().push_back(sink);
  // The logger is shared beyond this test, so its level is remembered and both the level and the
  // added sink are taken back before the comparison.
  const auto level = logger.level();
  logger.set_level(spdlog::level::debug);

  FileServer server(test_page_files());
  ASSERT_TRUE(server.serve("/settings").has_value());

  logger.set_level(level);
  logger.sinks().pop_back();
  // There is one record for each name tried after the exact one, in the order tried. The sink has
  // room for 16, so an extra record would show up here.
  EXPECT_EQ(sink->last_formatted(), (std::vector<std::string>{
                                        "debug Asset `settings` not found; fallback to settings.html\n",
                                        "debug Asset `settings` not found; fallback to settings/index.html\n",
                                        "debug Asset `settings` not found; fallback to index.html\n",
                                    }));
}

TEST(FileServer, FailsWhenNotEvenTheEntryDocumentExists) {
  const std::array<EmbeddedFile, 0> nothing{};
  FileServer server(nothing);
  EXPECT_FALSE(server.serve("/").has_value());
}

TEST(FileServer, ReportsADamagedFileInsteadOfServingIt) {
  static const unsigned char kGarbage[] = {1, 2, 3, 4};
  // The entry document is found by name this time, so the failure has to come from its content and
  // not from the lookup.
  const std::array<EmbeddedFile, 1> files{{{"index.html", kGarbage, sizeof kGarbage, 100}}};
  FileServer server(files);
  EXPECT_FALSE(server.serve("/").has_value());
}

// An escape needs two hex digits: "%4" is too short and "%g1" has a wrong digit, so both stay as
// written. Decoding works on bytes, which is why "%C3%BC" becomes the two bytes of a UTF-8 "ü".
TEST(PercentDecode, DecodesEscapesAndKeepsBrokenOnes) {
  EXPECT_EQ(percent_decode("a%20b%C3%BC"), "a b\xC3\xBC");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%g1"), "%g1");
}

}  // namespace
}  // namespace corvana::shell
