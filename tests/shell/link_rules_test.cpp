/*
 * Runs a table of addresses through the check that decides whether a link may be opened outside
 * the app, and compares the verdict with the expected one. Refusals must also carry an error that
 * contains the address.
 */
#include "shell/link_rules.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace corvana::shell {
namespace {

struct LinkCase {
  const char* description;
  const char* url;
  bool opened;
};
class LinkRules : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkRules, OnlyWebMailAndPhoneLinksLeaveTheApp) {
  const auto& c = GetParam();
  const auto result = check_external_link(c.url);
  EXPECT_EQ(result.has_value(), c.opened);
  if (!result) {
    // For the empty address this holds with any message, since an empty string is found at
    // position 0.
    EXPECT_NE(result.error().find(c.url), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkRules,
    testing::Values(LinkCase{"https", "https://aistudio.google.com/app/apikey", true},
                    LinkCase{"http", "http://example.com/", true},
                    LinkCase{"scheme in capitals", "HTTPS://EXAMPLE.COM", true},
                    LinkCase{"mailto", "mailto:someone@example.com", true}, LinkCase{"tel", "tel:+4912345", true},
                    LinkCase{"file", "file:///etc/passwd", false}, LinkCase{"javascript", "javascript:alert(1)", false},
                    LinkCase{"data", "data:text/html,hi", false},
                    LinkCase{"app scheme", "corvana://localhost/index.html", false},
                    LinkCase{"ftp", "ftp://example.com", false}, LinkCase{"no scheme", "example.com", false},
                    LinkCase{"empty", "", false}, LinkCase{"web link without host", "https:relative", false},
                    LinkCase{"web link with empty host", "http:///path", false},
                    LinkCase{"control character", "https://example.com/\n", false}),
    DescriptionName());

}  // namespace
}  // namespace corvana::shell
