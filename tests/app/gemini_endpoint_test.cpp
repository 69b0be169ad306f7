#include "app/gemini_endpoint.h"

#include <gtest/gtest.h>

namespace corvana::app {
namespace {

TEST(GeminiEndpoint, BaseUrlFromTheVariableWithoutTrailingSlash) {
  EXPECT_EQ(gemini_base_url(nullptr), "https://generativelanguage.googleapis.com");
  EXPECT_EQ(gemini_base_url(""), "https://generativelanguage.googleapis.com");
  EXPECT_EQ(gemini_base_url("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
  EXPECT_EQ(gemini_base_url("https://gateway.example/gemini//"), "https://gateway.example/gemini");
}

}  // namespace
}  // namespace corvana::app
