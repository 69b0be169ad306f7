/*
 * Checks when the Opus copy that lies beside a recording may be sent in its place. Helpers write a
 * WAV and a copy from the same generated samples, and a case may then spoil the copy.
 * offer_compressed_copy must either put an identical file into the given folder or say why not and
 * leave that folder empty. The later tests go through prepare_recording, which weighs the
 * requested use, the inline limit and the state of the copy, and then read and discard the offered
 * file by its id.
 */
#include "handoff/opus_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/base64.h"
#include "handoff/compressed_commands.h"
#include "handoff/speech_like_samples.h"
#include "recorder/app_state.h"
#include "recorder/recording_names.h"
#include "recorder/signal/opus_writer.h"
#include "recorder/signal/wav_writer.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace corvana::handoff {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordingName = "corvana_20250307_090500.wav";

// O_EXCL refuses a name that exists, so a helper cannot silently write over an earlier file.
base::UniqueFd new_file(const fs::path& path) {
  return base::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}

void write_wav(const fs::path& path, const std::vector<std::int16_t>& samples) {
  auto writer = recorder::WavWriter::create(new_file(path), recorder::WavSpec{});
  // ASSERT leaves only this helper, not the test that called it; the failure is recorded all the
  // same.
  ASSERT_TRUE(writer.has_value());
  for (const auto sample : samples) ASSERT_TRUE((*writer)->write_sample(sample));
  ASSERT_TRUE((*writer)->complete().has_value());
}

// The copy as the recorder makes it: the encoder it records with, in pieces of the size it hands on.
void write_opus(const fs::path& path, const std::vector<std::int16_t>& samples) {
  auto writer = recorder::OpusWriter::create(new_file(path), {});
  ASSERT_TRUE(writer.has_value()) << writer.error();
  // 1600 samples are 100 ms at 16 kHz. The last piece takes what is left, as a subspan beyond the
  // end is not allowed; 32000 samples make 20 full pieces.
  for (std::size_t at = 0; at < samples.size(); at += 1600) {
    ASSERT_TRUE((*writer)->write(std::span(samples).subspan(at, std::min<std::size_t>(1600, samples.size() - at))));
  }
  ASSERT_TRUE((*writer)->complete().has_value());
}

std::string bytes_of(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void put_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

struct CopyCase {
  std::string description;
  // GoogleTest finds this by name and prints the description for a failing case instead of the
  // object's raw bytes.
  friend void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.description; }
  std::size_t wav_samples;
  std::size_t copy_samples;
  // Spoils the copy after it was written; nothing when absent.
  std::function<void(const fs::path& copy)> spoil;
  // Empty when the copy stands in for the recording; else a part of the reason it does not.
  std::string refusal;
};

// What a process killed mid-recording leaves: whole pages up to the last one, never the end page.
void cut_before_last_page(const fs::path& copy) {
  const std::string bytes = bytes_of(copy);
  // Each Ogg page begins with "OggS", so the last occurrence is where the final page starts, and
  // cutting there leaves the pages before it whole.
  put_bytes(copy, bytes.substr(0, bytes.rfind("OggS")));
}

class OfferCompressedCopy : public ::testing::TestWithParam<CopyCase> {
 protected:
  // Members are initialised in the order they are declared, and each path is built from one above
  // it, so this order must be kept.
  TempDir dir_;
  fs::path wav_ = dir_.path() / kRecordingName;
  fs::path copy_ = recorder::compressed_copy_path(wav_);
  fs::path folder_ = dir_.path() / "prepared";
};

TEST_P(OfferCompressedCopy, SendsOnlyACompleteCopyAsLongAsTheRecording) {
  const CopyCase& c = GetParam();
  fs::create_directory(folder_);
  // Both files take their samples from the start of one longer series, so they differ in length
  // but not in what they have in common.
  const auto samples = speech_like_samples(std::max(c.wav_samples, c.copy_samples));
  write_wav(wav_, std::vector(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(c.wav_samples)));
  write_opus(copy_, std::vector(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(c.copy_samples)));
  if (c.spoil) c.spoil(copy_);
  // Read after the spoiling, so it holds what the offer will find. It stays empty where the copy
  // is gone or is a folder; for a link the check follows it and the target's bytes are taken.
  const std::string before = fs::is_regular_file(copy_) ? bytes_of(copy_) : "";

  auto offered = offer_compressed_copy(wav_, folder_);
  if (c.refusal.empty()) {
    ASSERT_TRUE(offered.has_value()) << offered.error();
    EXPECT_EQ(offered->mime_type, "audio/ogg");
    EXPECT_EQ(offered->path.parent_path(), folder_);
    EXPECT_TRUE(offered->path.filename().string().starts_with("corvana-recording-"));
    EXPECT_EQ(offered->path.extension(), ".ogg");
    EXPECT_EQ(bytes_of(offered->path), before) << "the copy is sent as it was made";
    EXPECT_EQ(offered->size_bytes, before.size());
  } else {
    ASSERT_FALSE(offered.has_value());
    // Only a part of the message has to match, so the text around the reason may change freely.
    EXPECT_NE(offered.error().find(c.refusal), std::string::npos) << offered.error();
    EXPECT_EQ(entries(folder_), 0u) << "nothing is left behind";
  }
  EXPECT_TRUE(fs::exists(wav_));
  // Skipped where there was no file to read before, as with the missing copy and the folder.
  if (!before.empty()) {
    EXPECT_EQ(bytes_of(copy_), before) << "the recording's own copy stays as it is";
  }
}

constexpr std::size_t kTwoSeconds = 2 * 16000;

// Lengths are compared with some tolerance: 100 samples, about 6 ms, may be missing, while 640
// samples too many, or 40 ms, are refused as 2040 ms against 2000 ms. The two cases do not show
// where exactly the limit lies.
INSTANTIATE_TEST_SUITE_P(
    Cases, OfferCompressedCopy,
    ::testing::Values(
        CopyCase{"complete", kTwoSeconds, kTwoSeconds, nullptr, ""}, CopyCase{"empty recording", 0, 0, nullptr, ""},
        CopyCase{"shorter by less than a frame", kTwoSeconds + 100, kTwoSeconds, nullptr, ""},
        CopyCase{"killed before its end page", kTwoSeconds, kTwoSeconds, cut_before_last_page,
                 "not complete: its end-of-stream page is missing"},
        CopyCase{"cut inside a page", kTwoSeconds, kTwoSeconds,
                 [](const fs::path& copy) { fs::resize_file(copy, fs::file_size(copy) - 7); }, "cut off inside a page"},
        CopyCase{"missing", kTwoSeconds, kTwoSeconds, [](const fs::path& copy) { fs::remove(copy); },
                 "No such file or directory"},
        CopyCase{"a byte changed in the middle", kTwoSeconds, kTwoSeconds,
                 [](const fs::path& copy) {
                   std::string bytes = bytes_of(copy);
                   // XOR with a set bit changes the byte whatever its value was, and the length
                   // stays the same, so the damage has to be noticed from the content.
                   bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
                   put_bytes(copy, bytes);
                 },
                 "damaged"},
        CopyCase{"garbage after its end", kTwoSeconds, kTwoSeconds,
                 [](const fs::path& copy) { std::ofstream(copy, std::ios::binary | std::ios::app) << "trailing"; },
                 "after its end-of-stream page"},
        CopyCase{"not Ogg at all", kTwoSeconds, kTwoSeconds,
                 [](const fs::path& copy) { put_bytes(copy, std::string(4096, 'x')); }, "damaged"},
        CopyCase{"a second shorter", kTwoSeconds, kTwoSeconds - 16000, nullptr, "lasts 1000 ms, the recording 2000 ms"},
        CopyCase{"two frames longer", kTwoSeconds, kTwoSeconds + 640, nullptr, "lasts 2040 ms, the recording 2000 ms"},
        CopyCase{"a link to a complete copy", kTwoSeconds, kTwoSeconds,
                 [](const fs::path& copy) {
                   // The link leads to a complete copy of the right length, so being a link is all
                   // that can get it refused.
                   const fs::path elsewhere = copy.parent_path() / "elsewhere.ogg";
                   fs::rename(copy, elsewhere);
                   fs::create_symlink(elsewhere, copy);
                 },
                 "Too many levels of symbolic links"},
        CopyCase{"a folder", kTwoSeconds, kTwoSeconds,
                 [](const fs::path& copy) {
                   fs::remove(copy);
                   fs::create_directory(copy);
                 },
                 "Not a regular file"}),
    DescriptionName{});

// A recording the page wants small goes as its copy where one stands in for it; where none does,
// the described way: as it is while it fits, else encoded to FLAC.
struct UseCase {
  std::string description;
  friend void PrintTo(const UseCase& c, std::ostream* out) { *out << c.description; }
  CompressedCopyUse use;
  // Turned into the limit itself: the WAV's exact size when true, one byte less when false.
  bool fits;
  bool usable_copy;
  std::string sent;  // "" for the WAV as it is, else the prepared file's type
};

class PrepareWithCopy : public ::testing::TestWithParam<UseCase> {};

TEST_P(PrepareWithCopy, ChoosesTheCopyOnlyWhereAskedAndUsable) {
  const UseCase& c = GetParam();
  TempDir dir;
  const fs::path wav = dir.path() / kRecordingName;
  const auto samples = speech_like_samples(3 * 16000);
  write_wav(wav, samples);
  // An unusable copy lacks the last 16000 samples, so it lasts 2 s beside a recording of 3 s.
  write_opus(recorder::compressed_copy_path(wav),
             c.usable_copy ? samples : std::vector(samples.begin(), samples.end() - 16000));
  const fs::path folder = dir.path() / "prepared";
  fs::create_directory(folder);
  recorder::SharedState state{recorder::make_app_state(dir.path())};
  std::size_t events = 0;
  (*state.lock())->audio_recorder.events->connect([&](std::string_view, nlohmann::ordered_json) { ++events; });

  const auto size = fs::file_size(wav);
  auto prepared = prepare_recording(state, kRecordingName, c.fits ? size : size - 1, folder, c.use);
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(*prepared ? (*prepared)->mime_type : "", c.sent);
  EXPECT_EQ(events > 0, c.sent == "audio/flac") << "only an encoding reports its progress";
  // Only a copy has the WAV to fall back to when the service refuses its type.
  EXPECT_EQ(*prepared && (*prepared)->copy, c.sent == "audio/ogg");
  // When a copy is turned down and FLAC is made instead, a single file must be there, so the
  // attempt with the copy may leave nothing. A WAV sent as it is adds no file.
  EXPECT_EQ(entries(folder), *prepared ? 1u : 0u);
}

// Never ignores a good copy in both of its cases. BeyondInline looks at the copy only once the WAV
// is too long, while Always takes it even when the WAV fits. With a short copy, the WAV's size
// decides again between sending it as it is and FLAC.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareWithCopy,
    ::testing::Values(UseCase{"never, fits", CompressedCopyUse::Never, true, true, ""},
                      UseCase{"never, too long", CompressedCopyUse::Never, false, true, "audio/flac"},
                      UseCase{"beyond inline, fits", CompressedCopyUse::BeyondInline, true, true, ""},
                      UseCase{"beyond inline, too long", CompressedCopyUse::BeyondInline, false, true, "audio/ogg"},
                      UseCase{"beyond inline, too long, copy short", CompressedCopyUse::BeyondInline, false, false,
                              "audio/flac"},
                      UseCase{"always, fits", CompressedCopyUse::Always, true, true, "audio/ogg"},
                      UseCase{"always, fits, copy short", CompressedCopyUse::Always, true, false, ""},
                      UseCase{"always, too long", CompressedCopyUse::Always, false, true, "audio/ogg"},
                      UseCase{"always, too long, copy short", CompressedCopyUse::Always, false, false, "audio/flac"}),
    DescriptionName{});

// The copy offered is the page's to read in pieces and to discard; discarding it removes what was
// offered and never the copy beside the recording.
TEST(PrepareWithCopy, TheOfferedCopyIsReadByItsIdAndDiscardedWithoutTouchingTheRecordingsCopy) {
  TempDir dir;
  const fs::path wav = dir.path() / kRecordingName;
  const auto samples = speech_like_samples(2 * 16000);
  write_wav(wav, samples);
  const fs::path copy = recorder::compressed_copy_path(wav);
  write_opus(copy, samples);
  recorder::SharedState state{recorder::make_app_state(dir.path())};

  // A limit of 0 puts the recording beyond the inline size, so BeyondInline turns to the copy.
  auto prepared = prepare_recording(state, kRecordingName, 0, dir.path(), CompressedCopyUse::BeyondInline);
  ASSERT_TRUE(prepared && *prepared);
  const std::string id = (*prepared)->id;
  const std::string bytes = bytes_of(copy);
  // The first four bytes are the mark of an Ogg page, which shows that the id leads to the copy
  // and not to a FLAC file.
  EXPECT_EQ(read_audio_piece(state, id, 0, 4)->text, "\"T2dnUw==\"") << "OggS";
  // Asking for ten bytes more than there are gives the whole file, as a piece is cut at the end.
  const auto whole = read_audio_piece(state, id, 0, bytes.size() + 10);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(
      whole->text,
      "\"" + base::base64_encode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) + "\"");

  ASSERT_TRUE(discard_prepared_recording(state, id));
  EXPECT_FALSE(fs::exists(dir.path() / id));
  // The offered file has gone by now, so equal bytes here show that it was a separate entry and
  // not the recording's own copy moved away.
  EXPECT_EQ(bytes_of(copy), bytes);
  EXPECT_TRUE(fs::exists(wav));
}

}  // namespace
}  // namespace corvana::handoff
