/*
 * Checks which verdict decide_navigation gives for an address, and which origin page_origin takes
 * from a development server's address. The verdicts are rows of a table that pass through one
 * parameterised body, so a new case needs just a new row. The origins in the rows are written out
 * by hand; the last test ties page_origin to the shell's constants.
 */
#include "shell/page_navigation.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace corvana::shell {
namespace {

constexpr const char* kDevServer = "http://localhost:1420";

struct NavigationCase {
  // Becomes the test's name through DescriptionName: "page origin in capitals" at index 1 reads
  // PageOriginInCapitals_1.
  const char* description;
  NavigationKind kind;
  const char* uri;
  // May be empty. A blank page against an empty origin must still be refused, or two missing
  // origins would count as equal.
  const char* page_origin;
  NavigationVerdict verdict;
};
class PageNavigation : public testing::TestWithParam<NavigationCase> {};

TEST_P(PageNavigation, StaysOnThePageOriginAndSendsNewWindowsToTheDesktop) {
  const auto& c = GetParam();
  EXPECT_EQ(decide_navigation(c.kind, c.uri, c.page_origin), c.verdict);
}

using enum NavigationKind;
using enum NavigationVerdict;
// A plain prefix comparison would follow the two hosts that merely begin with localhost, one going
// on with a dot and one with an @, so both have a row. The port counts too: 1421 is refused where
// the page came from 1420. The new-window rows go to the desktop whatever the address, even an
// empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageNavigation,
    testing::Values(
        NavigationCase{"entry document", Navigate, "corvana://localhost/index.html", "corvana://localhost", Follow},
        NavigationCase{"page origin in capitals", Navigate, "CORVANA://LOCALHOST/index.html", "corvana://localhost",
                       Follow},
        NavigationCase{"with query and fragment", Navigate, "corvana://localhost/?a=1#notes", "corvana://localhost",
                       Follow},
        NavigationCase{"web page", Navigate, "https://example.com/", "corvana://localhost", Refuse},
        NavigationCase{"other host of the scheme", Navigate, "corvana://evil/index.html", "corvana://localhost",
                       Refuse},
        NavigationCase{"host that starts like ours", Navigate, "corvana://localhost.evil/", "corvana://localhost",
                       Refuse},
        NavigationCase{"credentials before another host", Navigate, "corvana://localhost@evil/", "corvana://localhost",
                       Refuse},
        NavigationCase{"file", Navigate, "file:///etc/passwd", "corvana://localhost", Refuse},
        NavigationCase{"about blank", Navigate, "about:blank", "corvana://localhost", Refuse},
        NavigationCase{"data", Navigate, "data:text/html,hi", "corvana://localhost", Refuse},
        NavigationCase{"empty", Navigate, "", "corvana://localhost", Refuse},
        NavigationCase{"no origin against no origin", Navigate, "about:blank", "", Refuse},
        NavigationCase{"dev server page", Navigate, "http://localhost:1420/src/main.tsx", kDevServer, Follow},
        NavigationCase{"embedded files under the dev server", Navigate, "corvana://localhost/", kDevServer, Refuse},
        NavigationCase{"dev server's host on another port", Navigate, "http://localhost:1421/", kDevServer, Refuse},
        NavigationCase{"new window to the web", NewWindow, "https://aistudio.google.com/", "corvana://localhost",
                       OpenOnDesktop},
        NavigationCase{"new window of the page itself", NewWindow, "corvana://localhost/index.html",
                       "corvana://localhost", OpenOnDesktop},
        NavigationCase{"new window without address", NewWindow, "", "corvana://localhost", OpenOnDesktop}),
    DescriptionName());

TEST(PageOrigin, IsTheEmbeddedFilesUnlessADevelopmentServerServesThePage) {
  EXPECT_EQ(page_origin(""), kPageOrigin);
  EXPECT_EQ(page_origin("http://localhost:1420"), "http://localhost:1420");
  // The path is cut off and the port kept.
  EXPECT_EQ(page_origin("http://127.0.0.1:5173/app/index.html"), "http://127.0.0.1:5173");
  // Holds the two constants together: an origin whose scheme differed from kPageScheme would fail
  // here.
  EXPECT_EQ(std::string(kPageOrigin), std::string(kPageScheme) + "://localhost");
}

}  // namespace
}  // namespace corvana::shell
