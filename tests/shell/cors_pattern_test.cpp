#include "shell/cors_pattern.h"

#include <gtest/gtest.h>

namespace corvana::shell {
namespace {

TEST(CorsPattern, AllowlistNamesOnlyThatHost) {
  EXPECT_EQ(cors_allowlist_pattern("https://generativelanguage.googleapis.com"),
            "https://generativelanguage.googleapis.com/*");
  EXPECT_EQ(cors_allowlist_pattern("http://127.0.0.1:8080"), "http://127.0.0.1/*");
  EXPECT_EQ(cors_allowlist_pattern("https://gateway.example/gemini"), "https://gateway.example/*");
}

}  // namespace
}  // namespace corvana::shell
