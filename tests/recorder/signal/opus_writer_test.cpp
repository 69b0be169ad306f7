#include "recorder/signal/opus_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "recorder/opus_file.h"
#include "support/temp_dir.h"

namespace corvana::recorder {
namespace {

using testing::opus_decoded;

constexpr std::size_t kRate = 16000;

base::UniqueFd new_file(const std::filesystem::path& path) {
  return base::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

std::vector<std::int16_t> tone(std::size_t count, double hertz = 440.0, double level = 0.5) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] =
        static_cast<std::int16_t>(level * 32767.0 * std::sin(2.0 * std::numbers::pi * hertz * double(i) / kRate));
  }
  return samples;
}

double rms(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(to - from));
}

std::size_t sign_changes(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  std::size_t changes = 0;
  for (std::size_t i = from + 1; i < to; ++i) changes += (samples[i - 1] < 0) != (samples[i] < 0);
  return changes;
}

class OpusWriterTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "copy.ogg";
};

// The stream's end page carries the exact length: 48 kHz decodes three samples for each one written,
// however the last 20 ms frame falls. Written in pieces of odd sizes, as the recorder hands them on.
TEST_P(OpusWriterTest, DecodesToExactlyTheLengthWritten) {
  const std::size_t count = GetParam();
  const auto samples = tone(count);
  auto writer = OpusWriter::create(new_file(path_), {});
  ASSERT_TRUE(writer) << writer.error();
  for (std::size_t at = 0; at < count; at += 4093) {
    const std::size_t piece = std::min<std::size_t>(4093, count - at);
    ASSERT_TRUE((*writer)->write(std::span(samples.data() + at, piece)));
  }
  ASSERT_TRUE((*writer)->complete());
  const auto decoded = opus_decoded(path_);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), count * 3);
}

INSTANTIATE_TEST_SUITE_P(Lengths, OpusWriterTest, ::testing::Values(1, 319, 320, 16000, 3 * 16000 + 7));

// A recording stopped before its first sample: the one frame Opus cannot do without, less than 20 ms.
TEST_F(OpusWriterTest, NothingWrittenDecodesToLessThanAFrame) {
  auto writer = OpusWriter::create(new_file(path_), {});
  ASSERT_TRUE(writer) << writer.error();
  ASSERT_TRUE((*writer)->complete());
  const auto decoded = opus_decoded(path_);
  ASSERT_TRUE(decoded);
  EXPECT_LT(decoded->size(), 960u);
}

TEST_F(OpusWriterTest, KeepsTheToneItWasGiven) {
  const auto samples = tone(2 * kRate);
  auto writer = OpusWriter::create(new_file(path_), {});
  ASSERT_TRUE(writer) << writer.error();
  ASSERT_TRUE((*writer)->write(samples));
  ASSERT_TRUE((*writer)->complete());
  const auto decoded = opus_decoded(path_);
  ASSERT_TRUE(decoded);
  // The middle second, away from the encoder's start and end: the same level and the same pitch.
  const double original = rms(samples, kRate / 2, 3 * kRate / 2);
  const double heard = rms(*decoded, 3 * kRate / 2, 9 * kRate / 2);
  EXPECT_NEAR(heard / original, 1.0, 0.15);
  EXPECT_NEAR(double(sign_changes(*decoded, 3 * kRate / 2, 9 * kRate / 2)), 880.0, 880.0 * 0.02);
  // 24 kbit/s and a few pages' framing.
  EXPECT_LT(std::filesystem::file_size(path_), 2 * 24000 / 8 + 2000);
}

// A process killed mid-recording never completes the writer: what reached the file before decodes,
// all but at most the last second and a frame.
TEST_F(OpusWriterTest, AFileNeverCompletedDecodesUpToItsLastPage) {
  const auto samples = tone(4 * kRate);
  auto writer = OpusWriter::create(new_file(path_), {});
  ASSERT_TRUE(writer) << writer.error();
  for (std::size_t at = 0; at < samples.size(); at += 800)
    ASSERT_TRUE((*writer)->write(std::span(samples.data() + at, 800)));
  const std::filesystem::path copy = dir_.path() / "killed.ogg";
  std::filesystem::copy_file(path_, copy);
  const auto decoded = opus_decoded(copy);
  ASSERT_TRUE(decoded);
  EXPECT_GE(decoded->size(), (3 * kRate - 320) * 3);
  EXPECT_LE(decoded->size(), 4 * kRate * 3);
}

TEST_F(OpusWriterTest, AFullDiskFailsWithTheSystemsWords) {
  auto writer = OpusWriter::create(base::UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)), {});
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error(), "No space left on device");
}

TEST_F(OpusWriterTest, NothingIsWrittenAfterCompletion) {
  auto writer = OpusWriter::create(new_file(path_), {});
  ASSERT_TRUE(writer) << writer.error();
  ASSERT_TRUE((*writer)->complete());
  const auto size = std::filesystem::file_size(path_);
  const auto samples = tone(320);
  EXPECT_FALSE((*writer)->write(samples));
  EXPECT_TRUE((*writer)->complete());
  EXPECT_EQ(std::filesystem::file_size(path_), size);
}

}  // namespace
}  // namespace corvana::recorder
