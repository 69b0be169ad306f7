/*
 * Checks how events reach the page in batches on the main loop, whichever thread sent them. A send
 * keeps the newest payload of its name and posts a flush unless one is already due; the flush
 * hands the page one JSON array, and nothing more goes out until the page has taken it. The
 * fixture plays both ends: posted tasks wait in `posted_` until run_main_loop, and the callback
 * that settles a batch waits in `taken_` until page_takes. Attaching must come first, as earlier
 * events are dropped.
 */
#include "shell/ipc/event_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace corvana::shell {
namespace {

using Json = nlohmann::ordered_json;

// Stands in for the main loop and the page: posted flushes wait until the test runs them, and
// batches wait with the page until the test says it has taken them.
class ChannelTest : public ::testing::Test {
 protected:
  void attach() {
    channel_->attach([this](std::function<void()> task) { posted_.push_back(std::move(task)); },
                     [this](std::string batch, std::function<void()> done) {
                       // Returning false refuses the batch, and its `done` is then not called by
                       // anyone here.
                       if (!page_is_ours_) return false;
                       batches_.push_back(Json::parse(batch));
                       taken_.push_back(std::move(done));
                       return true;
                     });
  }

  // Runs what was posted so far, as one turn of the main loop would.
  void run_main_loop() {
    // Tasks are moved out before they run, so one that posts again fills a fresh vector for the
    // next turn instead of growing the one being walked.
    auto tasks = std::move(posted_);
    posted_.clear();
    for (auto& task : tasks) task();
  }

  // Batches are numbered in order of delivery, and an old one may be settled after a newer one.
  // at() throws for a batch that was not delivered.
  void page_takes(std::size_t batch) { taken_.at(batch)(); }

  // Name comes before payload because ordered_json compares the order of keys too.
  static Json event(const char* name, Json payload) { return {{"name", name}, {"payload", std::move(payload)}}; }

  std::shared_ptr<EventChannel> channel_ = EventChannel::create();
  std::vector<std::function<void()>> posted_;
  std::vector<Json> batches_;
  std::vector<std::function<void()>> taken_;
  bool page_is_ours_ = true;
};

TEST_F(ChannelTest, EventsBeforeAttachOrAfterDetachAreDropped) {
  channel_->send("recording_ended", {{"path", "/r/a.wav"}});
  EXPECT_TRUE(posted_.empty());
  attach();
  channel_->detach();
  channel_->send("recording_ended", {{"path", "/r/a.wav"}});
  EXPECT_TRUE(posted_.empty());
  run_main_loop();
  EXPECT_TRUE(batches_.empty());
}

TEST_F(ChannelTest, AnEventReachesThePageOnTheMainLoop) {
  attach();
  channel_->send("recording_ended", {{"path", "/r/a.wav"}, {"error", "Audio stream error: Entity killed"}});
  EXPECT_TRUE(batches_.empty()) << "nothing is delivered on the sending thread";
  run_main_loop();
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(
      batches_[0],
      Json::array({event("recording_ended", {{"path", "/r/a.wav"}, {"error", "Audio stream error: Entity killed"}})}));
}

// What the page reads as the recording's state follows the last event of each name: an interruption
// after a return must come after that return.
TEST_F(ChannelTest, InterleavedNamesKeepTheOrderOfTheirLastSend) {
  struct Case {
    std::vector<std::pair<const char*, int>> sent;
    std::vector<std::pair<const char*, int>> delivered;
  };
  // In the first case the second interruption replaces the first and moves behind the return, so
  // 1, 2, 3 is delivered as 2, 3. In the last, audio_levels is sent as 1, 3 and 5; 5 alone is
  // left, and it comes at the end.
  const std::vector<Case> cases = {
      {{{"recording_interrupted", 1}, {"recording_resumed", 2}, {"recording_interrupted", 3}},
       {{"recording_resumed", 2}, {"recording_interrupted", 3}}},
      {{{"recording_interrupted", 1}, {"recording_resumed", 2}},
       {{"recording_interrupted", 1}, {"recording_resumed", 2}}},
      {{{"audio_levels", 1},
        {"recording_interrupted", 2},
        {"audio_levels", 3},
        {"recording_resumed", 4},
        {"audio_levels", 5}},
       {{"recording_interrupted", 2}, {"recording_resumed", 4}, {"audio_levels", 5}}},
  };
  for (const auto& [sent, delivered] : cases) {
    // Each case needs a new channel: the batch of the case before is never taken, and would hold
    // this one back.
    channel_ = EventChannel::create();
    posted_.clear();
    batches_.clear();
    taken_.clear();
    attach();
    for (const auto& [name, n] : sent) channel_->send(name, {{"n", n}});
    run_main_loop();
    auto expected = Json::array();
    for (const auto& [name, n] : delivered) expected.push_back(event(name, {{"n", n}}));
    ASSERT_EQ(batches_.size(), 1u);
    EXPECT_EQ(batches_[0], expected);
  }
}

TEST_F(ChannelTest, ABurstFromAnotherThreadIsOneFlushAndTheNewestPayloadOfEachName) {
  attach();
  std::thread sender([this] {
    channel_->send("recording_ended", {{"n", -1}});
    for (int i = 0; i < 10000; ++i) channel_->send("audio_levels", {{"n", i}});
  });
  // `posted_` has no lock, so the sender must have ended before the test reads it.
  sender.join();
  // 10001 sends leave one task, because a flush that is posted but has not run yet carries the
  // later sends as well.
  EXPECT_EQ(posted_.size(), 1u);
  run_main_loop();
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0], Json::array({event("recording_ended", {{"n", -1}}), event("audio_levels", {{"n", 9999}})}));
}

TEST_F(ChannelTest, OneBatchIsWithThePageAtATimeAndWhatCameMeanwhileFollows) {
  attach();
  channel_->send("audio_levels", {{"n", 1}});
  run_main_loop();
  channel_->send("audio_levels", {{"n", 2}});
  channel_->send("audio_levels", {{"n", 3}});
  EXPECT_TRUE(posted_.empty()) << "the page still holds the first batch";
  run_main_loop();
  EXPECT_EQ(batches_.size(), 1u);

  // Settling the first batch is what posts the next flush. Payloads 2 and 3 waited under one name,
  // so 3 is what goes out.
  page_takes(0);
  run_main_loop();
  ASSERT_EQ(batches_.size(), 2u);
  EXPECT_EQ(batches_[1], Json::array({event("audio_levels", {{"n", 3}})}));
  page_takes(1);
  EXPECT_TRUE(posted_.empty()) << "nothing waits, so nothing is posted";
}

TEST_F(ChannelTest, WithoutAPageOfOursTheBatchIsDroppedAndLaterEventsStillGo) {
  attach();
  // A refused batch must not count as being with the page, or event 2 would wait for a settlement
  // that cannot come. Event 1 is not sent again.
  page_is_ours_ = false;
  channel_->send("recording_ended", {{"n", 1}});
  run_main_loop();
  EXPECT_TRUE(batches_.empty());
  page_is_ours_ = true;
  channel_->send("recording_ended", {{"n", 2}});
  run_main_loop();
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0], Json::array({event("recording_ended", {{"n", 2}})}));
}

TEST_F(ChannelTest, ANewPageDropsWhatWaitedAndIsNotHeldUpByTheOldPagesBatch) {
  attach();
  channel_->send("audio_levels", {{"n", 1}});
  run_main_loop();
  channel_->send("audio_levels", {{"n", 2}});
  // Two things happen here: payload 2, still waiting, is dropped, and batch 0, still unsettled, no
  // longer blocks the channel, so payload 3 goes out at once.
  channel_->page_changed();
  channel_->send("audio_levels", {{"n", 3}});
  run_main_loop();
  ASSERT_EQ(batches_.size(), 2u);
  EXPECT_EQ(batches_[1], Json::array({event("audio_levels", {{"n", 3}})}));

  // The old page's batch is settled late: it must not release the new page's.
  page_takes(0);
  channel_->send("audio_levels", {{"n", 4}});
  run_main_loop();
  // Batch 1 is still with the new page, so payload 4 waits. A third batch here would mean that the
  // late settlement of batch 0 had been taken for batch 1's.
  EXPECT_EQ(batches_.size(), 2u);
  page_takes(1);
  run_main_loop();
  ASSERT_EQ(batches_.size(), 3u);
}

TEST_F(ChannelTest, AFlushPostedBeforeTheChannelWentAwayDoesNothing) {
  attach();
  channel_->send("recording_ended", {{"n", 1}});
  // The flush is still in `posted_` when the test gives up its pointer. It must neither keep the
  // channel alive nor touch it once it is gone.
  channel_.reset();
  run_main_loop();
  EXPECT_TRUE(batches_.empty());
}

TEST_F(ChannelTest, TextThatIsNotUtf8ReachesThePageWithReplacementCharacters) {
  attach();
  // The byte E9 opens a three-byte sequence that the following dot does not continue. That one
  // byte becomes EF BF BD, the UTF-8 form of U+FFFD, and the text around it is kept.
  channel_->send("recording_ended", {{"path", "/r/caf\xE9.wav"}});
  run_main_loop();
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0][0]["payload"]["path"], "/r/caf\xEF\xBF\xBD.wav");
}

}  // namespace
}  // namespace corvana::shell
