/*
 * Checks the FLAC encoder that works in pieces, from single frames up to whole files. A frame made
 * by libFLAC is given a new number by append_renumbered_frame and put behind a header from
 * flac_stream_header; libFLAC's decoder then judges the outcome through read_flac. Damaged frames
 * must be refused with the output untouched. The last tests run encode_flac on WAV files of
 * several shapes and compare samples, stream info, frame positions and progress calls, then make
 * it fail on its output and on its input.
 */
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "handoff/flac_encoder.h"
#include "handoff/flac_frames.h"
#include "base/unique_fd.h"
#include "support/case_names.h"
#include "handoff/speech_like_samples.h"
#include "handoff/flac_reader.h"
#include "support/temp_dir.h"

namespace corvana::handoff {
namespace {

// Used for the reference frames and also as the expected minimum and maximum block size of
// encode_flac's output, so it has to agree with the encoder's own block size.
constexpr std::uint32_t kBlock = 1152;
// The encoder's piece: 256 blocks.
constexpr std::size_t kPiece = kBlock * 256;

// The frames libFLAC makes of `samples` (mono, 16 kHz, 16 bits), each as written.
std::vector<std::vector<unsigned char>> encoded_frames(const std::vector<std::int16_t>& samples) {
  std::vector<std::vector<unsigned char>> frames;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, 1);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
  FLAC__stream_encoder_set_sample_rate(encoder, 16000);
  FLAC__stream_encoder_set_compression_level(encoder, 0);
  FLAC__stream_encoder_set_blocksize(encoder, kBlock);
  const auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t count, uint32_t,
                        void* data) {
    // libFLAC passes a sample count of 0 when it writes metadata, so only audio frames are kept,
    // one entry for each call.
    if (count > 0) static_cast<std::vector<std::vector<unsigned char>>*>(data)->emplace_back(buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  EXPECT_EQ(FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &frames),
            FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  // libFLAC takes samples as 32 bit integers whatever their real width, so they are widened first.
  const std::vector<FLAC__int32> wide(samples.begin(), samples.end());
  EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, wide.data(), static_cast<uint32_t>(wide.size())));
  // Finishing flushes a last block that is not full, so it must come before the frames are
  // returned.
  EXPECT_TRUE(FLAC__stream_encoder_finish(encoder));
  FLAC__stream_encoder_delete(encoder);
  return frames;
}

std::vector<unsigned char> stream_header(std::uint64_t total_samples) {
  const auto header = flac_stream_header({.block_size = kBlock,
                                          .sample_rate = 16000,
                                          .channels = 1,
                                          .bits_per_sample = 16,
                                          .total_samples = total_samples});
  return {header.begin(), header.end()};
}

class RenumberedFrame : public testing::TestWithParam<std::uint32_t> {};

// Every length of the header's coded number, from one byte to six, at both ends.
TEST_P(RenumberedFrame, DecodesAsThatFrameWithBothChecksumsRight) {
  const auto samples = speech_like_samples(kBlock);
  const auto frames = encoded_frames(samples);
  // Exactly one block of samples gives one frame, numbered 0, whose coded number takes a single
  // byte. Larger numbers therefore make the header grow.
  ASSERT_EQ(frames.size(), 1u);
  // Unknown length: the 36 bits of a stream's length hold fewer samples than the highest number.
  auto stream = stream_header(0);
  ASSERT_TRUE(append_renumbered_frame(frames[0], GetParam(), stream).has_value());

  const auto reading = read_flac(stream);
  EXPECT_TRUE(reading.ok) << reading.errors << " decoder errors";
  // The decoder turns the frame number into a sample position by multiplying it with the block
  // size. The cast is needed because 2147483647 * 1152 = 2473901161344 does not fit in 32 bits.
  EXPECT_EQ(reading.frame_starts, (std::vector<std::uint64_t>{std::uint64_t{GetParam()} * kBlock}));
  EXPECT_EQ(reading.samples, samples);
}

// The values sit on both sides of each length change: one byte holds up to 127, two up to 2047,
// three up to 65535, four up to 2097151, five up to 67108863 and six up to 2147483647.
INSTANTIATE_TEST_SUITE_P(Numbers, RenumberedFrame,
                         testing::Values(0u, 1u, 127u, 128u, 2047u, 2048u, 65535u, 65536u, 2097151u, 2097152u,
                                         67108863u, 67108864u, 2147483647u));

struct MalformedCase {
  std::string description;
  std::size_t keep = SIZE_MAX;                                    // bytes of a real first frame kept
  // Flips are XORed in. The number byte starts as 0x00, so 0x80 turns it into a continuation byte
  // and 0xFE into the lead byte of a seven byte number. Flipping 0x01 in byte 1 sets the bit for
  // variable block sizes.
  std::vector<std::pair<std::size_t, unsigned char>> flips = {};  // bits flipped, by byte
  // A number that is fine in itself, so that cases which leave it alone can fail only because of
  // the frame.
  std::uint32_t number = 5;
};

class MalformedFrame : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFrame, IsRefusedAndNothingAppended) {
  auto frame = encoded_frames(speech_like_samples(kBlock))[0];
  // The cut comes before the flips, so a case that uses both may flip only bytes it keeps. The
  // default keep leaves the frame whole.
  frame.resize(std::min(frame.size(), GetParam().keep));
  for (const auto& [at, bits] : GetParam().flips) frame[at] ^= bits;
  // The byte already there shows that a refusal neither appends to the output nor clears it.
  std::vector<unsigned char> out{'x'};
  const auto result = append_renumbered_frame(frame, GetParam().number, out);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("Malformed FLAC frame: ")) << result.error();
  EXPECT_EQ(out, std::vector<unsigned char>{'x'});
}

// Byte 4 is the first frame's number (0), byte 5 its header checksum.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFrame,
    testing::Values(MalformedCase{.description = "empty", .keep = 0},
                    MalformedCase{.description = "four bytes", .keep = 4},
                    MalformedCase{.description = "no sync code", .flips = {{0, 0xFF}}},
                    MalformedCase{.description = "variable block size", .flips = {{1, 0x01}}},
                    MalformedCase{.description = "a continuation byte for a number", .flips = {{4, 0x80}}},
                    MalformedCase{.description = "a seven byte number", .flips = {{4, 0xFE}}},
                    MalformedCase{.description = "cut after the header", .keep = 7},
                    MalformedCase{.description = "wrong header checksum", .flips = {{5, 0xFF}}},
                    MalformedCase{.description = "a number beyond 31 bits", .number = 0x80000000u}),
    DescriptionName{});

// Here frames counts samples per channel, as libsndfile does, not FLAC frames.
struct Shape {
  std::string description;
  int rate;
  int channels;
  std::size_t frames;
};

std::filesystem::path write_sound(const std::filesystem::path& path, const Shape& shape,
                                  const std::vector<std::int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = shape.rate;
  info.channels = shape.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  // This call counts single values over all channels, so stereo input passes twice the number of
  // frames.
  EXPECT_EQ(sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())),
            static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return path;
}

class EncodeFlac : public testing::TestWithParam<Shape> {};

// Pieces encoded on several threads make one stream: every frame numbered in order, every
// checksum right, the samples as they were, the stream's header true to them.
TEST_P(EncodeFlac, MakesOneValidStreamOfThePieces) {
  TempDir dir;
  const Shape& shape = GetParam();
  const auto samples = speech_like_samples(shape.frames * static_cast<std::size_t>(shape.channels));
  const auto wav = write_sound(dir.path() / "in.wav", shape, samples);
  const auto flac = dir.path() / "out.flac";
  base::UniqueFd fd(::open(flac.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
  ASSERT_TRUE(fd);

  // The callback appends without a lock, so it relies on encode_flac making its progress calls one
  // at a time, even though pieces are encoded on several threads.
  std::vector<std::uint64_t> done;
  auto encoded = encode_flac(wav, fd.get(), [&](std::uint64_t now, std::uint64_t total) {
    EXPECT_EQ(total, shape.frames);
    done.push_back(now);
  });
  ASSERT_TRUE(encoded.has_value()) << encoded.error();

  const auto reading = read_flac_file(flac);
  EXPECT_TRUE(reading.ok) << reading.errors << " decoder errors";
  EXPECT_EQ(reading.samples, samples);
  EXPECT_EQ(reading.info.total_samples, shape.frames);
  EXPECT_EQ(reading.info.sample_rate, static_cast<unsigned>(shape.rate));
  EXPECT_EQ(reading.info.channels, static_cast<unsigned>(shape.channels));
  EXPECT_EQ(reading.info.bits_per_sample, 16u);
  // The last block may be shorter, but the stream info does not count it in the minimum. The same
  // values are expected for an empty stream.
  EXPECT_EQ(reading.info.min_blocksize, kBlock);
  EXPECT_EQ(reading.info.max_blocksize, kBlock);
  std::vector<std::uint64_t> starts;
  // A short last block starts a frame of its own: 1000 samples give one frame at 0, and 1153 would
  // give frames at 0 and 1152.
  for (std::size_t at = 0; at < shape.frames; at += kBlock) starts.push_back(at);
  EXPECT_EQ(reading.frame_starts, starts);
  if (shape.frames > 0) {
    EXPECT_GT(reading.info.min_framesize, 0u);
    EXPECT_LE(reading.info.min_framesize, reading.info.max_framesize);
    // Raw 16 bit samples of a mono block take 1152 * 2 = 2304 bytes; with 64 more for headers and
    // checksums, a frame must stay below 2368.
    EXPECT_LT(reading.info.max_framesize, kBlock * 2 * static_cast<unsigned>(shape.channels) + 64);
  }
  std::vector<std::uint64_t> pieces_done;
  // One call follows each full piece and one the end. Three pieces and 77 samples give 294912,
  // 589824, 884736 and 884813. The strict comparison keeps an exact single piece from being
  // counted twice, and empty input makes no call.
  for (std::size_t at = kPiece; at < shape.frames; at += kPiece) pieces_done.push_back(at);
  if (shape.frames > 0) pieces_done.push_back(shape.frames);
  EXPECT_EQ(done, pieces_done);
}

INSTANTIATE_TEST_SUITE_P(Shapes, EncodeFlac,
                         testing::Values(Shape{"empty", 16000, 1, 0}, Shape{"less than a block", 16000, 1, 1000},
                                         Shape{"exactly one piece", 16000, 1, kPiece},
                                         Shape{"three pieces and a bit", 16000, 1, kPiece * 3 + 77},
                                         Shape{"stereo at 48 kHz across pieces", 48000, 2, kPiece * 2 + kBlock + 1}),
                         DescriptionName{});

TEST(EncodeFlacFailure, AFailedWriteOrInputSaysWhyAndStopsEveryThread) {
  TempDir dir;
  // Four pieces, so there is still work for other threads when a write fails.
  const Shape shape{"", 16000, 1, kPiece * 4};
  const auto wav = write_sound(dir.path() / "in.wav", shape, speech_like_samples(shape.frames));
  // /dev/full opens normally and fails each write with ENOSPC, which gives a write error without
  // filling a disk.
  base::UniqueFd full(::open("/dev/full", O_WRONLY));
  ASSERT_TRUE(full);
  auto no_space = encode_flac(wav, full.get(), {});
  ASSERT_FALSE(no_space.has_value());
  EXPECT_EQ(no_space.error(), "No space left on device");

  const auto text = dir.path() / "text.wav";
  std::ofstream(text) << "this is not audio at all";
  const auto flac = dir.path() / "out.flac";
  // The output can be written this time, so the failure has to come from the input, and the
  // message begins with the input's path.
  base::UniqueFd fd(::open(flac.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
  auto not_audio = encode_flac(text, fd.get(), {});
  ASSERT_FALSE(not_audio.has_value());
  EXPECT_TRUE(not_audio.error().starts_with(text.string() + ": ")) << not_audio.error();
}

}  // namespace
}  // namespace corvana::handoff
