/*
 * Follows messages through the router, from the text the page sends to the answer it gets. The
 * router checks the origin and, where one is set, the key; then it runs the command on the main
 * thread, on a worker lane, or through a handler that responds later. Worker answers come back as
 * tasks in `posted_`, which settle() drains on the test thread. A command's own failure is
 * resolved with a ! reply; reject is for messages the router refuses, pieces it does not have and
 * pages that went away.
 */
#include "shell/ipc/router.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvana::shell {
namespace {

constexpr const char* kOrigin = "corvana://localhost";
constexpr const char* kPage = "corvana://localhost/index.html";

// What one message was answered with: "resolve <text>" or "reject <message>".
struct Outcome {
  // Keeps a list, so that a message answered twice shows up as well as one not answered at all.
  std::vector<std::string> answers;
};

class RecordingAnswer final : public Answer {
 public:
  // The router owns the answer object and may destroy it once used, so the texts go into an
  // Outcome that the test shares.
  explicit RecordingAnswer(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
  void resolve(std::shared_ptr<const std::string> text, std::size_t offset, std::size_t size) override {
    // The router passes a range of a shared text, which lets one long answer serve several pieces;
    // just that range is recorded.
    outcome_->answers.push_back("resolve " + text->substr(offset, size));
  }
  void reject(std::string_view message) override { outcome_->answers.push_back("reject " + std::string(message)); }

 private:
  std::shared_ptr<Outcome> outcome_;
};

// The router with a small table: `wait` runs on the worker's recording lane, which the router's end
// waits for, until the test releases it; the main loop is a queue the test runs by hand.
class RouterTest : public ::testing::Test {
 protected:
  // Release must come first: ending the router waits for the recording lane, where an unreleased
  // `wait` would block for good.
  ~RouterTest() override {
    release_wait();
    router_.reset();
  }

  // The origin inside the message and the URI of the view are separate claims, and both are
  // checked. Refusals, piece requests and main-thread commands may already have been answered when
  // this returns.
  std::shared_ptr<Outcome> send(const std::string& message, const char* view_uri = kPage) {
    auto outcome = std::make_shared<Outcome>();
    router_->handle(message, view_uri, std::make_unique<RecordingAnswer>(outcome));
    return outcome;
  }

  // `args` goes in as raw JSON, unquoted and unescaped. The doubled braces are fmt's escapes for
  // single ones.
  static std::string call(const char* name, const char* args = "{}", const char* origin = kOrigin) {
    return fmt::format(R"({{"kind":"call","origin":"{}","name":"{}","args":{}}})", origin, name, args);
  }

  // Runs posted answers until `outcome` has one.
  void settle(const std::shared_ptr<Outcome>& outcome) {
    // Gives up after 500 waits of 10 ms, about five seconds, and reports nothing itself: the
    // caller's comparison then fails on an empty list.
    for (int i = 0; i < 500 && outcome->answers.empty(); ++i) {
      run_posted();
      if (outcome->answers.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void run_posted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      // Swapped out under the lock and run outside it, so the worker can go on posting and a task
      // that posts does not deadlock.
      tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
  }

  void release_wait() {
    std::lock_guard lock(wait_mutex_);
    // Stays true for the rest of the test, so a later `wait` returns at once and the destructor
    // may release a second time.
    released_ = true;
    wait_released_.notify_all();
  }

  // Guards `posted_`, which worker lanes fill while the test drains it. `wait_mutex_` guards
  // `released_` alone, so a blocked `wait` does not hold up posting.
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::vector<std::string> ran_on_main_;
  std::mutex wait_mutex_;
  std::condition_variable wait_released_;
  bool released_ = false;
  // Calls a keyring has not answered yet; the test answers them.
  std::vector<Respond> keyring_calls_;
  // A router whose one command, "big", answers `answer` (17 to 24 bytes) in three pieces of 8
  // bytes; "big" is called once and announces them.
  void announce_in_three_pieces(const std::string& answer) {
    // A 22-byte answer, as the tests use, is cut into 8, 8 and 6.
    constexpr std::size_t kPiece = 8;
    router_ = std::make_unique<Router>(
        kOrigin, CommandTable({{"big", RunsOn::Worker, [answer](const Arguments&) -> Reply { return answer; }}}),
        [this](std::function<void()> task) {
          std::lock_guard lock(mutex_);
          posted_.push_back(std::move(task));
        },
        kPiece);
    const auto announced = send(call("big"));
    settle(announced);
    // Id 1 in three pieces; a new router numbers its answers from 1 again. A fatal assertion
    // leaves just this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    ASSERT_EQ(announced->answers, std::vector<std::string>{"resolve *1:3"});
  }

  // Declared last because its handlers and poster capture `this`: the queue, mutexes and flags
  // above are built before the router and destroyed after it.
  std::unique_ptr<Router> router_ = std::make_unique<Router>(
      kOrigin,
      CommandTable({
          {"echo", RunsOn::Worker, [](const Arguments& args) -> Reply { return args.json().dump(); }},
          {"read_audio_file", RunsOn::Worker,
           [](const Arguments& args) -> Reply {
             auto path = args.text("path");
             if (!path) return std::unexpected(path.error());
             return R"("UklGR")";
           }},
          {"stop_recording", RunsOn::Worker,
           [](const Arguments&) -> Reply {
             return std::unexpected(Failure{FailureCode::NotRecording, "Not currently recording"});
           }},
          {"wait", RunsOn::RecordingLane,
           [this](const Arguments&) -> Reply {
             std::unique_lock lock(wait_mutex_);
             wait_released_.wait(lock, [this] { return released_; });
             return "null";
           }},
          {"shell:credential_get",
           RunsOn::MainThreadLater,
           {},
           [this](const Arguments&, Respond respond) { keyring_calls_.push_back(std::move(respond)); }},
          {"shell:platform", RunsOn::MainThread,
           [this](const Arguments&) -> Reply {
             // Notes the name only on the test's own thread, so a run on a worker lane would leave
             // the list empty and fail the check.
             if (std::this_thread::get_id() == main_thread_) ran_on_main_.emplace_back("shell:platform");
             return R"("linux")";
           }},
      }),
      [this](std::function<void()> task) {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
      });
};

TEST_F(RouterTest, MessagesAreAnsweredAsTheBridgeScriptReadsThem) {
  struct Case {
    std::string message;
    std::string answer;
  };
  // Command names are matched with their letter case, so `Echo` is unknown. Missing and null args
  // both reach the command as an empty object, while an array is rejected before any command runs.
  // A missing key and a value of the wrong type give different messages under the same code.
  const Case cases[] = {
      {call("echo", R"({"path":"/tmp/ü.wav","n":1})"), R"(resolve ={"path":"/tmp/ü.wav","n":1})"},
      {call("stop_recording"), R"(resolve !{"code":"not_recording","message":"Not currently recording"})"},
      {call("read_audio_file"),
       R"(resolve !{"code":"invalid_args","message":"command read_audio_file missing required key path"})"},
      {call("read_audio_file", R"({"path":5})"),
       R"(resolve !{"code":"invalid_args","message":"invalid args `path` for command `read_audio_file`: expected a string, found number"})"},
      {call("Echo"), R"(resolve !{"code":"unknown_command","message":"Command Echo not found"})"},
      {call("toggle_window"), R"(resolve !{"code":"unknown_command","message":"Command toggle_window not found"})"},
      {call("shell:no_such_facility"),
       R"(resolve !{"code":"unknown_command","message":"Command shell:no_such_facility not found"})"},
      {call("shell:platform"), R"(resolve ="linux")"},
      {R"({"kind":"call","origin":"corvana://localhost","name":"echo"})", "resolve ={}"},
      {R"({"kind":"call","origin":"corvana://localhost","name":"echo","args":null})", "resolve ={}"},
      {R"({"kind":"call","origin":"corvana://localhost","name":"echo","args":[1]})",
       "reject Arguments of `echo` are not a JSON object"},
      {"not json", "reject Bridge message is not a JSON object"},
      {R"({"kind":"call","origin":"corvana://localhost"})", "reject Bridge message has no text `name`"},
      {R"({"kind":"shout","origin":"corvana://localhost"})", "reject Unknown bridge message kind `shout`"},
      {R"({"kind":"piece","origin":"corvana://localhost","id":9,"index":0})", "reject No answer piece 0 of 9"},
  };
  for (const auto& c : cases) {
    const auto outcome = send(c.message);
    settle(outcome);
    EXPECT_EQ(outcome->answers, std::vector<std::string>{c.answer}) << c.message;
  }
  // One entry after the whole table: the command ran once, and on the main thread.
  EXPECT_EQ(ran_on_main_, std::vector<std::string>{"shell:platform"});
}

TEST_F(RouterTest, OnlyTheAppsOwnPageIsAnswered) {
  const std::string refused = "reject Calls are only accepted from corvana://localhost";
  // One wrong claim is enough: the message's origin, the view's URI or an empty URI. A host that
  // merely begins with localhost does not pass, and a piece request is held to the same rule as a
  // call.
  const std::pair<std::string, const char*> cases[] = {
      {call("echo", "{}", "https://evil.example"), kPage},
      {call("echo"), "https://evil.example/index.html"},
      {call("echo"), ""},
      {call("echo", "{}", "corvana://localhost.evil"), kPage},
      {R"({"kind":"piece","origin":"https://evil.example","id":1,"index":0})", kPage},
  };
  for (const auto& [message, view] : cases) {
    const auto outcome = send(message, view);
    // Checked without settle(), because a refusal is given inside handle() and nothing is posted
    // for it.
    EXPECT_EQ(outcome->answers, std::vector<std::string>{refused}) << message << " in " << view;
  }
  // The URI is reduced to its origin with letter case folded, so capitals in scheme and host make
  // no difference.
  EXPECT_TRUE(router_->shows_allowed_origin("CORVANA://LOCALHOST/index.html"));
  EXPECT_FALSE(router_->shows_allowed_origin("corvana://other/index.html"));
}

TEST_F(RouterTest, ALongAnswerIsFetchedInPiecesOnceAndNotByALaterPage) {
  const std::string answer = "\"" + std::string(20, 'a') + "\"";
  ASSERT_NO_FATAL_FAILURE(announce_in_three_pieces(answer));
  std::string joined;
  for (int index = 0; index < 3; ++index) {
    const auto piece = send(fmt::format(R"({{"kind":"piece","origin":"{}","id":1,"index":{}}})", kOrigin, index));
    ASSERT_EQ(piece->answers.size(), 1u);
    joined += piece->answers[0].substr(std::string("resolve ").size());
  }
  EXPECT_EQ(joined, answer);
  // The third piece was the last one missing, so serving it dropped the answer, and index 0 is now
  // unknown.
  const auto again = send(fmt::format(R"({{"kind":"piece","origin":"{}","id":1,"index":0}})", kOrigin));
  EXPECT_EQ(again->answers, std::vector<std::string>{"reject No answer piece 0 of 1"});

  const auto second = send(call("big"));
  settle(second);
  // Ids go on counting within one router, so a late request for answer 1 cannot hit answer 2.
  ASSERT_EQ(second->answers, std::vector<std::string>{"resolve *2:3"});
  // Drops the answers that still wait, so a new page cannot fetch what was prepared for the old
  // one.
  router_->page_changed();
  const auto stale = send(fmt::format(R"({{"kind":"piece","origin":"{}","id":2,"index":0}})", kOrigin));
  EXPECT_EQ(stale->answers, std::vector<std::string>{"reject No answer piece 0 of 2"});
}

TEST_F(RouterTest, PiecesUnderTheSchemeGoOnlyToTheAppsOwnPage) {
  const std::string answer = "\"" + std::string(20, 'a') + "\"";
  ASSERT_NO_FATAL_FAILURE(announce_in_three_pieces(answer));

  // Each asks for the last piece, which would drop the answer had it been given.
  const std::pair<const char*, const char*> refusals[] = {
      {"https://evil.example/index.html", ""}, {"", ""}, {kPage, "null"}, {kPage, "https://evil.example"},
      {kPage, "corvana://localhost.evil"},
  };
  // Either value can spoil the request: a foreign or empty view, or an Origin header that is
  // present but not the app's. Browsers send "null" as the origin of a page without one of its
  // own.
  for (const auto& [view, origin] : refusals) {
    const auto piece = router_->take({1, 2}, {view, origin, ""});
    ASSERT_FALSE(piece.has_value()) << view << " asked by " << origin;
    EXPECT_EQ(piece.error(), "Answers are only given to corvana://localhost");
  }

  std::string joined;
  for (std::size_t index = 0; index < 3; ++index) {
    // The arguments are the piece, then the view's URI, the Origin header and the key. An absent
    // header is accepted from the app's own page, as is the app's origin. Had the refusals above
    // counted index 2 as taken, the answer would be gone after indexes 0 and 1 and this would fail
    // on the last.
    const auto piece = router_->take({1, index}, {kPage, index == 1 ? kOrigin : "", ""});
    ASSERT_TRUE(piece.has_value()) << piece.error();
    joined += piece->answer->substr(piece->piece.offset, piece->piece.size);
  }
  EXPECT_EQ(joined, answer);
  const auto again = router_->take({1, 0}, {kPage, "", ""});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "No answer piece 0 of 1");
}

// With a key, only the bridge script that holds it is heard: a message or a piece request without
// it (another frame of the page claiming the app's origin, a no-cors request under the app's
// scheme, which carries no Origin header) is refused however right the rest of it looks.
TEST_F(RouterTest, WithAKeyOnlyMessagesAndPieceRequestsCarryingItAreAnswered) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  // The last two arguments are the piece size and the key. With 8 bytes a piece, the 22-byte
  // answer of `big` goes out in three.
  router_ = std::make_unique<Router>(
      kOrigin,
      CommandTable(
          {{"big", RunsOn::Worker, [](const Arguments&) -> Reply { return "\"" + std::string(20, 'a') + "\""; }},
           {"shell:platform", RunsOn::MainThread, [](const Arguments&) -> Reply { return R"("linux")"; }}}),
      [this](std::function<void()> task) {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
      },
      8, key);
  const auto keyed = [&](const char* name, const std::string& with) {
    return fmt::format(R"({{"kind":"call","origin":"{}","key":"{}","name":"{}","args":{{}}}})", kOrigin, with, name);
  };
  // No key, an empty key and the first four characters of the right one are refused alike, with
  // the same text as a wrong origin, so the reply does not tell which check failed.
  for (const std::string& message :
       {call("shell:platform"), keyed("shell:platform", ""), keyed("shell:platform", "0123")}) {
    const auto refused = send(message);
    settle(refused);
    EXPECT_EQ(refused->answers, std::vector<std::string>{"reject Calls are only accepted from corvana://localhost"})
        << message;
  }
  const auto answered = send(keyed("shell:platform", key));
  settle(answered);
  EXPECT_EQ(answered->answers, std::vector<std::string>{R"(resolve ="linux")"});

  const auto announced = send(keyed("big", key));
  settle(announced);
  ASSERT_EQ(announced->answers, std::vector<std::string>{"resolve *1:3"});
  // The second key differs from the right one in its last character alone, so the whole key has to
  // be compared.
  for (const char* request_key : {"", "0123456789abcdef0123456789abcdee"}) {
    const auto piece = router_->take({1, 2}, {kPage, "", request_key});
    ASSERT_FALSE(piece.has_value()) << request_key;
    EXPECT_EQ(piece.error(), "Answers are only given to corvana://localhost");
  }
  // Pieces can be asked for by message as well as under the scheme, and that way needs the key
  // too.
  const auto by_message = send(fmt::format(R"({{"kind":"piece","origin":"{}","id":1,"index":0}})", kOrigin));
  settle(by_message);
  EXPECT_EQ(by_message->answers, std::vector<std::string>{"reject Calls are only accepted from corvana://localhost"});
  // Each piece is still there, so the refused requests used up none of them.
  for (std::size_t index = 0; index < 3; ++index) EXPECT_TRUE(router_->take({1, index}, {kPage, "", key})) << index;
}

TEST_F(RouterTest, AnAnswerForAPageThatWentAwayIsRefused) {
  const auto waiting = send(call("wait"));
  // The call is still unanswered here. Its handler runs to the end all the same, but the result
  // belongs to the old page and is turned into a rejection.
  router_->page_changed();
  release_wait();
  settle(waiting);
  EXPECT_EQ(waiting->answers, std::vector<std::string>{"reject The page went away"});
  // The page change affects calls made before it; a call made after it is answered as usual.
  const auto next = send(call("echo"));
  settle(next);
  EXPECT_EQ(next->answers, std::vector<std::string>{"resolve ={}"});
}

TEST_F(RouterTest, AKeyringThatHasNotAnsweredHoldsNothingElse) {
  const auto key = send(call("shell:credential_get", R"({"account":"gemini_api_key"})"));
  // The handler runs inside handle() on this thread, so its callback is already stored when send()
  // returns. The check must be fatal because the callback is called by index below.
  ASSERT_EQ(keyring_calls_.size(), 1u);
  const auto stop = send(call("stop_recording"));
  const auto platform = send(call("shell:platform"));
  settle(stop);
  EXPECT_EQ(stop->answers,
            std::vector<std::string>{R"(resolve !{"code":"not_recording","message":"Not currently recording"})"});
  EXPECT_EQ(platform->answers, std::vector<std::string>{R"(resolve ="linux")"});
  // The other two calls are answered while this one is open, so a pending keyring call takes up
  // neither the main thread nor the worker.
  EXPECT_TRUE(key->answers.empty());

  // Called on the test thread, the callback answers directly: the result is there without draining
  // `posted_`.
  keyring_calls_[0](Reply(R"("the-key")"));
  EXPECT_EQ(key->answers, std::vector<std::string>{R"(resolve ="the-key")"});

  const auto stale = send(call("shell:credential_get", R"({"account":"gemini_api_key"})"));
  router_->page_changed();
  // The keyring's own failure is not passed on, since the page that asked is gone; the rejection
  // says that instead.
  keyring_calls_[1](std::unexpected(Failure{FailureCode::Timeout, "The keyring did not answer in time; try again"}));
  EXPECT_EQ(stale->answers, std::vector<std::string>{"reject The page went away"});
}

TEST_F(RouterTest, AnAnswerPostedAfterTheRouterWentAwayIsDropped) {
  const auto waiting = send(call("wait"));
  // Released before the reset, which waits for the recording lane and would otherwise hang.
  release_wait();
  router_.reset();
  // `wait` had finished by the time the router ended, so its answer may sit in the queue. The task
  // must notice that the router is gone and do nothing, leaving the message neither resolved nor
  // rejected.
  run_posted();
  EXPECT_TRUE(waiting->answers.empty());
}

}  // namespace
}  // namespace corvana::shell
