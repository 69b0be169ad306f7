#include "base/try.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvana::base {
namespace {

std::expected<int, std::string> number(bool ok) {
  if (!ok) return std::unexpected(std::string("no number"));
  return 41;
}

std::expected<void, std::string> step(bool ok) {
  if (!ok) return std::unexpected(std::string("step failed"));
  return {};
}

// Records how far it got, so a test sees that nothing after a failure ran.
struct Trace {
  std::vector<std::string> reached;

  std::expected<int, std::string> add_one(bool ok) {
    CORVANA_TRY(const int value, number(ok));
    reached.push_back("after number");
    return value + 1;
  }

  std::expected<std::string, std::string> two_steps(bool first, bool second) {
    CORVANA_RETURN_IF_ERROR(step(first));
    reached.push_back("after first");
    CORVANA_RETURN_IF_ERROR(step(second));
    reached.push_back("after second");
    return std::string("both");
  }
};

TEST(Try, AValueGoesOnAndAnErrorReturnsAtOnce) {
  struct Case {
    const char* name;
    bool ok;
    std::expected<int, std::string> result;
    std::vector<std::string> reached;
  };
  const Case cases[] = {
      {"value", true, 42, {"after number"}},
      {"error", false, std::unexpected(std::string("no number")), {}},
  };
  for (const auto& c : cases) {
    Trace trace;
    EXPECT_EQ(trace.add_one(c.ok), c.result) << c.name;
    EXPECT_EQ(trace.reached, c.reached) << c.name;
  }
}

TEST(Try, ReturnIfErrorStopsAtTheFirstFailedStep) {
  struct Case {
    const char* name;
    bool first;
    bool second;
    std::expected<std::string, std::string> result;
    std::vector<std::string> reached;
  };
  const Case cases[] = {
      {"both succeed", true, true, std::string("both"), {"after first", "after second"}},
      {"first fails", false, true, std::unexpected(std::string("step failed")), {}},
      {"second fails", true, false, std::unexpected(std::string("step failed")), {"after first"}},
  };
  for (const auto& c : cases) {
    Trace trace;
    EXPECT_EQ(trace.two_steps(c.first, c.second), c.result) << c.name;
    EXPECT_EQ(trace.reached, c.reached) << c.name;
  }
}

// A caller whose own error type is made from the callee's, as a command's failure from a text.
struct Failure {
  Failure(std::string text) : message(std::move(text)) {}  // implicit, as a return converts it
  std::string message;
};

std::expected<void, Failure> checked_step(bool ok) {
  CORVANA_RETURN_IF_ERROR(step(ok));
  return {};
}

TEST(Try, TheErrorBecomesTheCallersErrorType) {
  EXPECT_TRUE(checked_step(true).has_value());
  const auto failed = checked_step(false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "step failed");
}

std::expected<std::unique_ptr<int>, std::string> owned(int value) { return std::make_unique<int>(value); }

std::expected<int, std::string> sum_of_owned() {
  CORVANA_TRY(auto first, owned(2));
  CORVANA_TRY(auto second, owned(3));
  return *first + *second;
}

// The value moves out, so a move-only one works, and two on following lines do not clash.
TEST(Try, MovesAMoveOnlyValueOut) { EXPECT_EQ(sum_of_owned(), 5); }

}  // namespace
}  // namespace corvana::base
