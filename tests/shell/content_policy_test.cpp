#include "shell/content_policy.h"

#include <gtest/gtest.h>

namespace corvana::shell {
namespace {

TEST(PageContentPolicy, AllowsOnlyThePagesOwnFilesAndRequestsToItAndTheGivenOrigins) {
  EXPECT_EQ(page_content_policy("corvana://localhost", {"https://generativelanguage.googleapis.com"}),
            "default-src 'none'; script-src 'self' corvana://localhost; style-src 'self' corvana://localhost; "
            "img-src 'self' corvana://localhost data:; font-src 'self' corvana://localhost; "
            "connect-src 'self' corvana://localhost https://generativelanguage.googleapis.com; "
            "frame-src 'self' corvana://localhost; base-uri 'none'; "
            "form-action 'none'; frame-ancestors 'none'");
  EXPECT_EQ(page_content_policy("corvana://localhost", {}).find("unsafe"), std::string::npos);
}

}  // namespace
}  // namespace corvana::shell
