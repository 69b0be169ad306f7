/*
 * Checks the compressed copy made beside a WAV recording, above all that it leaves the WAV
 * unchanged. The fixture writes a fixed run of samples through WavWriter, once alone and once with
 * the copy attached, and the tests compare the bytes of the two files. A fake encoder supplied
 * through the factory keeps what it receives or fails on request, while the captured log and the
 * hidden file show how the copy ended. The last two tests go through start_opus instead of the
 * fake.
 */
#include "recorder/capture/compressed_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "recorder/opus_file.h"
#include "recorder/signal/wav_writer.h"
#include "recorder/wav_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace corvana::recorder {
namespace {

using testing::file_bytes;
using testing::RecorderLogCapture;
using testing::wav_samples;

// Keeps what it is given; fails at its write number `fail_at_write` (counting from 1, empty writes
// included) or at completion, with the text `why`.
struct FakeEncoder final : SampleEncoder {
  struct Record {
    std::vector<std::int16_t> samples;
    bool completed = false;
  };
  // Shared with the fixture, so a test can still read the samples once the encoder has been handed
  // over and destroyed.
  std::shared_ptr<Record> record;
  std::optional<int> fail_at_write;
  bool fail_at_complete = false;
  int writes = 0;

  std::expected<void, std::string> write(std::span<const std::int16_t> samples) override {
    // The count moves only when a failing write is asked for, and the >= makes the writes after it
    // fail as well. With fail_at_write = 3, writes 1 and 2 are stored and write 3 returns before
    // its samples reach the record.
    if (fail_at_write && ++writes >= *fail_at_write) return std::unexpected(std::string("the encoder broke"));
    record->samples.insert(record->samples.end(), samples.begin(), samples.end());
    return {};
  }
  std::expected<void, std::string> complete() override {
    if (fail_at_complete) return std::unexpected(std::string("the end page was refused"));
    record->completed = true;
    return {};
  }
};

struct Fault {
  std::string name;
  std::optional<int> fail_at_write;
  bool fail_at_complete = false;
  bool fail_to_create = false;
  // Room for 1048576 samples, more than the 40000 that record_wav writes, so a slow encoder cannot
  // cause an overrun unless a case asks for a smaller queue.
  std::size_t queue_samples = 1 << 20;
  std::string logged;
};

class CompressedCopyTest : public ::testing::Test {
 protected:
  // Writes the same samples through a WAV writer, with `copy` tapped when given, into `name`.
  std::vector<std::uint8_t> record_wav(const std::string& name, const std::shared_ptr<CompressedCopy>& copy) {
    const auto path = dir_.path() / name;
    // O_EXCL refuses a name that already exists, so each recording within one test needs its own.
    auto writer =
        WavWriter::create(base::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)), {});
    EXPECT_TRUE(writer);
    // Attached before the first sample, because the tests compare the copy with the whole
    // recording.
    if (copy) (*writer)->copy_to(copy);
    // The samples stay within -10000..9999 and so fit 16 bits: i = 0 gives -10000, i = 540 gives
    // 9980 and i = 541 wraps round to -9983.
    for (int i = 0; i < 40000; ++i)
      EXPECT_TRUE((*writer)->write_sample(static_cast<std::int16_t>((i * 37) % 20000 - 10000)));
    EXPECT_TRUE((*writer)->complete());
    // Finished only after the WAV is complete, so that samples the writer passes on while
    // completing still come before the encoder's end.
    if (copy) finished_ = copy->finish();
    return file_bytes(path);
  }

  CompressedCopy::EncoderFactory factory(const Fault& fault) {
    // The fault is captured by value, as the factory outlives the argument it was built from. The
    // fake ignores the descriptor, so no encoded data reaches the .ogg from it.
    return [this, fault](base::UniqueFd) -> std::expected<std::unique_ptr<SampleEncoder>, std::string> {
      if (fault.fail_to_create) return std::unexpected(std::string("no encoder today"));
      auto encoder = std::make_unique<FakeEncoder>();
      encoder->record = encoded_;
      encoder->fail_at_write = fault.fail_at_write;
      encoder->fail_at_complete = fault.fail_at_complete;
      return encoder;
    };
  }

  RecorderLogCapture log_;
  TempDir dir_;
  std::shared_ptr<FakeEncoder::Record> encoded_ = std::make_shared<FakeEncoder::Record>();
  // Stays false when record_wav gets no copy, which the creation fault relies on.
  bool finished_ = false;
};

TEST_F(CompressedCopyTest, HidesItsFileBesideTheRecording) {
  EXPECT_EQ(compressed_copy_path("/home/a/Documents/Corvana/corvana_20250307_090502_2.wav"),
            "/home/a/Documents/Corvana/.corvana_20250307_090502_2.ogg");
}

// The encoder hears the very samples the WAV holds, in order, and the WAV is byte for byte the one
// written without a copy.
TEST_F(CompressedCopyTest, EncodesWhatTheWavHoldsAndLeavesTheWavAsItWas) {
  const auto plain = record_wav("plain.wav", nullptr);
  const auto copy = CompressedCopy::start(dir_.path() / "tapped.wav", 1 << 20, factory({}));
  ASSERT_TRUE(copy);
  const auto tapped = record_wav("tapped.wav", copy);
  EXPECT_EQ(tapped, plain);
  EXPECT_TRUE(finished_);
  EXPECT_TRUE(encoded_->completed);
  EXPECT_EQ(encoded_->samples, wav_samples(plain));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / ".tapped.ogg"));
  EXPECT_FALSE(log_.contains("error"));
}

class CompressedCopyFaults : public CompressedCopyTest, public ::testing::WithParamInterface<Fault> {};

// Whatever goes wrong with the copy, the WAV is the one written without it; the copy's file is gone
// and the log says why.
TEST_P(CompressedCopyFaults, DropTheCopyAndLeaveTheWavUntouched) {
  const Fault& fault = GetParam();
  const auto plain = record_wav("plain.wav", nullptr);
  const auto copy = CompressedCopy::start(dir_.path() / "tapped.wav", fault.queue_samples, factory(fault));
  // Only a failed creation shows at the start; the other faults still yield a copy and surface
  // while recording or finishing.
  EXPECT_EQ(copy == nullptr, fault.fail_to_create);
  const auto tapped = record_wav("tapped.wav", copy);
  EXPECT_EQ(tapped, plain);
  EXPECT_FALSE(finished_);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / ".tapped.ogg"));
  EXPECT_TRUE(log_.contains(fault.logged)) << ::testing::PrintToString(log_.records());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CompressedCopyFaults,
    ::testing::Values(
        Fault{.name = "FirstWrite", .fail_at_write = 1, .logged = "error Compressed copy dropped: the encoder broke"},
        Fault{.name = "LaterWrite", .fail_at_write = 3, .logged = "error Compressed copy dropped: the encoder broke"},
        Fault{.name = "Completion",
              .fail_at_write = std::nullopt,
              .fail_at_complete = true,
              .logged = "error Compressed copy dropped: the end page was refused"},
        Fault{.name = "Creation",
              .fail_at_write = std::nullopt,
              .fail_to_create = true,
              .logged = "error Compressed copy not made: no encoder today"},
        // One WAV buffer does not fit: the encoder can never catch up.
        Fault{.name = "QueueOverrun",
              .fail_at_write = std::nullopt,
              .queue_samples = 1000,
              .logged = "error Compressed copy dropped: The encoder fell behind the recording"}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(CompressedCopyTest, AStaleCopyOfTheSameNameIsReplaced) {
  { std::ofstream(dir_.path() / ".tapped.ogg") << "left from a recording deleted by hand"; }
  const auto copy = CompressedCopy::start_opus(dir_.path() / "tapped.wav", 16000, 1);
  ASSERT_TRUE(copy);
  const auto wav = record_wav("tapped.wav", copy);
  EXPECT_TRUE(finished_);
  const auto decoded = testing::opus_decoded(dir_.path() / ".tapped.ogg");
  ASSERT_TRUE(decoded);
  // Opus is decoded here at 48000 Hz, three times the 16000 Hz given to start_opus, so 40000
  // recorded samples come back as 120000.
  EXPECT_EQ(decoded->size(), wav_samples(wav).size() * 3);
}

TEST_F(CompressedCopyTest, AFolderThatRefusesTheFileLeavesNoCopy) {
  // A directory with a file inside can be neither unlinked nor opened for writing, so it blocks
  // the copy's path even for a user whom permission bits would not stop.
  std::filesystem::create_directory(dir_.path() / ".tapped.ogg");
  { std::ofstream(dir_.path() / ".tapped.ogg" / "inside") << "x"; }
  EXPECT_EQ(CompressedCopy::start_opus(dir_.path() / "tapped.wav", 16000, 1), nullptr);
  EXPECT_TRUE(log_.contains("error Compressed copy not made: "));
}

}  // namespace
}  // namespace corvana::recorder
