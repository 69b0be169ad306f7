/*
 * Drives WavWriter against real files in a temporary directory and reads the bytes back to check
 * when header, samples and sizes reach the disk. Creating the writer puts out a 44-byte header
 * with zero sizes; samples then gather in a buffer, go out when it overflows or a second of audio
 * is reached, and the sizes are patched at that checkpoint and on completion. Several checks read
 * the file while the writer is still alive, because destroying it also completes the file.
 */
#include "recorder/signal/wav_writer.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/temp_dir.h"
#include "recorder/wav_file.h"

namespace corvana::recorder {
namespace {

using testing::file_bytes;
using testing::u16_at;
using testing::u32_at;
using testing::wav_samples;

// There is no O_TRUNC, so bytes of an existing file would stay; the tests start from a fresh
// directory. The mode 0666 is narrowed by the umask.
base::UniqueFd open_for_writing(const std::filesystem::path& path) {
  return base::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
}

class WavWriterTest : public ::testing::Test {
 protected:
  // Returns null after recording a failure, so a caller that dereferences the result relies on
  // creation having worked. The streamed error() is evaluated only when the expectation fails,
  // which matters because an expected that holds a value has no error to read.
  std::unique_ptr<WavWriter> create() {
    auto writer = WavWriter::create(open_for_writing(path_), WavSpec{.channels = 1, .sample_rate = 16000});
    EXPECT_TRUE(writer.has_value()) << writer.error();
    return writer ? std::move(*writer) : nullptr;
  }
  // Sample i has the value i - 3, so a ramp begins with negative numbers and starts again at -3 on
  // each call. ASSERT_TRUE needs a void function and leaves only this helper, not the calling
  // test.
  static void write_ramp(WavWriter& writer, int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(writer.write_sample(static_cast<std::int16_t>(i - 3)));
  }

  // Must stay declared before path_, whose initialiser calls dir_.path().
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "take.wav";
};

TEST_F(WavWriterTest, CreateWritesTheRecorderHeaderWithEmptySizes) {
  // Held in a variable although it is not used again: a discarded writer would complete the file
  // and the RIFF size would read 36 instead of 0.
  auto writer = create();
  const auto bytes = file_bytes(path_);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(u32_at(bytes, 4), 0u);
  EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(u32_at(bytes, 16), 16u);
  EXPECT_EQ(u16_at(bytes, 20), 1u);
  EXPECT_EQ(u16_at(bytes, 22), 1u);
  EXPECT_EQ(u32_at(bytes, 24), 16000u);
  // Byte rate: 16000 frames of one 2-byte sample are 32000 bytes a second.
  EXPECT_EQ(u32_at(bytes, 28), 32000u);
  EXPECT_EQ(u16_at(bytes, 32), 2u);
  EXPECT_EQ(u16_at(bytes, 34), 16u);
  EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
  EXPECT_EQ(u32_at(bytes, 40), 0u);
}

TEST_F(WavWriterTest, CompleteWritesBothSizesAndEverySampleInOrder) {
  auto writer = create();
  write_ramp(*writer, 5000);
  ASSERT_TRUE(writer->complete().has_value());
  const auto bytes = file_bytes(path_);
  ASSERT_EQ(bytes.size(), 44u + 10000u);
  // The RIFF size leaves out the first 8 bytes of the file, so the 44-byte header counts as 36.
  EXPECT_EQ(u32_at(bytes, 4), 36u + 10000u);
  EXPECT_EQ(u32_at(bytes, 40), 10000u);
  const auto samples = wav_samples(bytes);
  EXPECT_EQ(samples.front(), -3);
  EXPECT_EQ(samples[1000], 997);
  EXPECT_EQ(samples.back(), 4996);
}

// Blocks that end short of, on and past the buffer's end and the checkpoint a second in: the file,
// at each checkpoint and when complete, is the file of the same samples written one at a time.
TEST_F(WavWriterTest, BlocksWriteWhatSingleSamplesWrite) {
  const std::filesystem::path single_path = dir_.path() / "single.wav";
  auto single = WavWriter::create(open_for_writing(single_path), WavSpec{.channels = 1, .sample_rate = 16000});
  ASSERT_TRUE(single.has_value());
  auto blocks = create();
  // The blocks add up to 80194 samples, more than 16 bits can count, so the values wrap from 32767
  // to -32768 on the way; both writers get the same values, so the comparison still holds.
  std::int16_t next = -20000;
  // The first three blocks total 4096 samples, exactly one buffer, and the next fills another. The
  // block of 15999 goes from 8193 to 24192 and so crosses the checkpoint at 16000; the last one
  // spans several checkpoints.
  for (const std::size_t size : {1u, 7u, 4088u, 4096u, 1u, 15999u, 16000u, 2u, 40000u}) {
    std::vector<std::int16_t> block(size);
    for (auto& sample : block) sample = next++;
    for (const std::int16_t sample : block) ASSERT_TRUE((*single)->write_sample(sample));
    ASSERT_TRUE(blocks->write_samples(block));
    ASSERT_EQ(blocks->data_bytes(), (*single)->data_bytes());
    // Compared while both writers are open, so the moment of each flush must agree too, not just
    // the final content.
    ASSERT_EQ(file_bytes(path_), file_bytes(single_path)) << "after a block of " << size;
  }
  ASSERT_TRUE((*single)->complete().has_value());
  ASSERT_TRUE(blocks->complete().has_value());
  EXPECT_EQ(file_bytes(path_), file_bytes(single_path));
  EXPECT_FALSE(blocks->write_samples(std::vector<std::int16_t>(3, 1))) << "a complete file takes no more";
  EXPECT_FALSE(blocks->write_failure().empty());
}

TEST_F(WavWriterTest, CompletedEmptyRecordingIsAHeaderWithSizes) {
  auto writer = create();
  ASSERT_TRUE(writer->complete().has_value());
  const auto bytes = file_bytes(path_);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(u32_at(bytes, 4), 36u);
  EXPECT_EQ(u32_at(bytes, 40), 0u);
}

TEST_F(WavWriterTest, SamplesReachTheDiskInPiecesOfTheBufferSize) {
  auto writer = create();
  write_ramp(*writer, 4096);
  EXPECT_EQ(file_bytes(path_).size(), 44u) << "a full buffer is written only when the next sample comes";
  write_ramp(*writer, 1);
  // Sample 4097 pushes out the full buffer and stays in memory itself.
  EXPECT_EQ(file_bytes(path_).size(), 44u + kWavBufferSize);
  EXPECT_EQ(u32_at(file_bytes(path_), 40), 0u) << "no checkpoint before a second of audio";
}

// A process killed mid-recording leaves a file that players accept: every second the sizes are
// brought up to date with what is on disk.
TEST_F(WavWriterTest, EverySecondOfAudioTheFileIsMadeValid) {
  auto writer = create();
  write_ramp(*writer, 16000 + 100);
  const auto bytes = file_bytes(path_);
  // The last 100 samples are still buffered, so the file and its sizes stop at 16000 samples, or
  // 32000 bytes.
  ASSERT_EQ(bytes.size(), 44u + 32000u);
  EXPECT_EQ(u32_at(bytes, 4), 36u + 32000u);
  EXPECT_EQ(u32_at(bytes, 40), 32000u);
  EXPECT_EQ(wav_samples(bytes).back(), 16000 - 1 - 3);
}

TEST_F(WavWriterTest, DiscardingAnUncompletedWriterStillCompletesTheFile) {
  // The temporary writer dies at the end of this statement, and its destructor flushes the 10
  // samples: 44 + 20 = 64 bytes.
  write_ramp(*create(), 10);
  const auto bytes = file_bytes(path_);
  ASSERT_EQ(bytes.size(), 64u);
  EXPECT_EQ(u32_at(bytes, 4), 56u);
  EXPECT_EQ(u32_at(bytes, 40), 20u);
}

TEST_F(WavWriterTest, CompleteTwiceChangesNothing) {
  auto writer = create();
  write_ramp(*writer, 3);
  ASSERT_TRUE(writer->complete().has_value());
  EXPECT_TRUE(writer->complete().has_value());
  EXPECT_FALSE(writer->write_sample(1));
  EXPECT_EQ(file_bytes(path_).size(), 50u);
}

TEST_F(WavWriterTest, AFullDiskFailsTheCreateWithTheSystemText) {
  // On Linux each write to /dev/full fails with ENOSPC. Creation can report it because the header
  // is written at once and not with the first samples.
  auto writer = WavWriter::create(open_for_writing("/dev/full"), WavSpec{});
  ASSERT_FALSE(writer.has_value());
  EXPECT_EQ(writer.error(), "No space left on device");
}

TEST_F(WavWriterTest, StereoHeaderCarriesTheBlockAlignment) {
  auto writer = WavWriter::create(open_for_writing(path_), WavSpec{.channels = 2, .sample_rate = 44100});
  ASSERT_TRUE(writer.has_value());
  const auto bytes = file_bytes(path_);
  EXPECT_EQ(u16_at(bytes, 22), 2u);
  // A stereo frame is two 2-byte samples, hence 4 bytes for both the rate and the alignment.
  EXPECT_EQ(u32_at(bytes, 28), 44100u * 4u);
  EXPECT_EQ(u16_at(bytes, 32), 4u);
}

TEST_F(WavWriterTest, MoreThanTwoChannelsAreRefused) {
  EXPECT_FALSE(WavWriter::create(open_for_writing(path_), WavSpec{.channels = 3, .sample_rate = 16000}).has_value());
}

}  // namespace
}  // namespace corvana::recorder
