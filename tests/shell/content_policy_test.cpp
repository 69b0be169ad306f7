/*
 * Compares the Content-Security-Policy text built from the page's origin, a list of origins it may
 * connect to and a list of media origins.
 */
#include "shell/content_policy.h"

#include <gtest/gtest.h>

namespace corvana::shell {
namespace {

TEST(PageContentPolicy, AllowsOnlyThePagesOwnFilesAndRequestsToItAndTheGivenOrigins) {
  // The second argument is appended to connect-src, while the third alone makes up media-src. The
  // whole string is compared, so the order of directives counts as well.
  EXPECT_EQ(page_content_policy("corvana://localhost", {"https://generativelanguage.googleapis.com"},
                                {"http://127.0.0.1:40123"}),
            "default-src 'none'; script-src 'self' corvana://localhost; style-src 'self' corvana://localhost; "
            "img-src 'self' corvana://localhost data:; font-src 'self' corvana://localhost; "
            "media-src http://127.0.0.1:40123; connect-src 'self' corvana://localhost "
            "https://generativelanguage.googleapis.com; "
            "frame-src 'self' corvana://localhost; base-uri 'none'; "
            "form-action 'none'; frame-ancestors 'none'");
  // Covers keywords such as 'unsafe-inline' and 'unsafe-eval'.
  EXPECT_EQ(page_content_policy("corvana://localhost", {}, {}).find("unsafe"), std::string::npos);
}

TEST(PageContentPolicy, PlaysNoMediaWithoutARecordingsServer) {
  const auto policy = page_content_policy("corvana://localhost", {}, {});
  EXPECT_NE(policy.find("media-src 'none';"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("127.0.0.1"), std::string::npos) << policy;
}

}  // namespace
}  // namespace corvana::shell
