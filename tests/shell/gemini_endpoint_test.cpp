/*
 * Checks how the Gemini base URL is derived from a variable's value, with the public endpoint as
 * the fallback for null, and how the allowlist pattern follows from such a URL.
 */
#include "shell/gemini_endpoint.h"

#include <gtest/gtest.h>

namespace corvana::shell {
namespace {

TEST(GeminiEndpoint, BaseUrlFromTheVariableWithoutTrailingSlash) {
  EXPECT_EQ(gemini_base_url(nullptr), "https://generativelanguage.googleapis.com");
  EXPECT_EQ(gemini_base_url(""), "https://generativelanguage.googleapis.com");
  EXPECT_EQ(gemini_base_url("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
  // Both trailing slashes go, not just one, while the path itself stays.
  EXPECT_EQ(gemini_base_url("https://gateway.example/gemini//"), "https://gateway.example/gemini");
}

TEST(GeminiEndpoint, CorsAllowlistNamesOnlyThatHost) {
  EXPECT_EQ(cors_allowlist_pattern("https://generativelanguage.googleapis.com"),
            "https://generativelanguage.googleapis.com/*");
  EXPECT_EQ(cors_allowlist_pattern("http://127.0.0.1:8080"), "http://127.0.0.1/*");
  EXPECT_EQ(cors_allowlist_pattern("https://gateway.example/gemini"), "https://gateway.example/*");
}

}  // namespace
}  // namespace corvana::shell
