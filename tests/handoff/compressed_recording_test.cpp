/*
 * Checks how a finished WAV becomes a smaller file to send, and how that file is read and given up
 * by its id. Helpers write real WAV files into a temporary directory and decode the results with
 * libsndfile, so the FLAC is judged by its samples. The early tests call compress_recording
 * directly. The later ones go through an app state made over the directory: prepare_recording
 * yields an id, which read_audio_piece and discard_prepared_recording accept until it has been
 * discarded. Refusals are compared by their message, whole or by its beginning.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>
#include <string>
#include <vector>

#include "recorder/app_state.h"
#include "base/base64.h"
#include "handoff/compressed_commands.h"
#include "library/library_commands.h"
#include "handoff/compressed_recording.h"
#include "recorder/signal/wav_writer.h"
#include "support/case_names.h"
#include "handoff/speech_like_samples.h"
#include "support/temp_dir.h"

namespace corvana::handoff {
namespace {

// O_EXCL makes the open fail when the name is taken, so a test needs a new name for each
// recording. The writer is completed and destroyed before the path is returned, so the caller gets
// a finished file.
std::filesystem::path write_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
  auto writer = recorder::WavWriter::create(base::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)),
                                            recorder::WavSpec{});
  EXPECT_TRUE(writer.has_value());
  for (const auto sample : samples) EXPECT_TRUE((*writer)->write_sample(sample));
  EXPECT_TRUE((*writer)->complete().has_value());
  return path;
}

std::vector<std::int16_t> decoded_samples(const std::filesystem::path& path, SF_INFO& info) {
  // For reading, libsndfile wants the format field of info zeroed beforehand; callers pass SF_INFO
  // info{} and find the rate, channels and format filled in afterwards.
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  // EXPECT_NE records the failure but lets the function go on, so this return keeps the null
  // handle from being read.
  if (file == nullptr) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames));
  // The count is in frames and the buffer holds one value per frame, which is right for mono input
  // only.
  EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
  sf_close(file);
  return samples;
}

std::size_t entries(const std::filesystem::path& folder) {
  // A default-made directory iterator marks the end, so the distance is the number of direct
  // entries. The folder must exist, as the iterator throws otherwise.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(CompressRecording, EncodesLosslesslyIntoTheFolderWithProgressFromZeroToHundred) {
  TempDir dir;
  // 20 s at 16 kHz are 320000 samples, more than the 294912 of one encoder piece, which leaves
  // room for a progress step between 0 and 100.
  const auto samples = speech_like_samples(16000 * 20);
  const auto wav = write_wav(dir.path() / "corvana_20250307_090500.wav", samples);
  const auto folder = dir.path() / "prepared";
  std::filesystem::create_directory(folder);

  std::vector<int> progress;
  auto compressed = compress_recording(wav, folder, [&](int percent) { progress.push_back(percent); });
  ASSERT_TRUE(compressed.has_value()) << compressed.error();

  EXPECT_EQ(compressed->path.parent_path(), folder);
  EXPECT_TRUE(compressed->path.filename().string().starts_with("corvana-recording-"));
  EXPECT_EQ(compressed->path.extension(), ".flac");
  EXPECT_EQ(compressed->mime_type, "audio/flac");
  EXPECT_EQ(compressed->size_bytes, std::filesystem::file_size(compressed->path));
  // The samples alone take 320000 * 2 = 640000 bytes in the WAV, so the FLAC has to stay below
  // roughly 320000.
  EXPECT_LT(compressed->size_bytes, std::filesystem::file_size(wav) / 2);

  SF_INFO info{};
  EXPECT_EQ(decoded_samples(compressed->path, info), samples);
  EXPECT_EQ(info.samplerate, 16000);
  EXPECT_EQ(info.channels, 1);
  // The mask keeps the container type and drops the bits that give the sample encoding.
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);

  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  // Sorted alone would let a value repeat; with no equal neighbours either, the percentages rise
  // strictly. 0, 92, 92, 100 would fail here.
  EXPECT_TRUE(std::ranges::is_sorted(progress) && std::ranges::adjacent_find(progress) == progress.end());
}

// Missing writes nothing at all, so the path given to compress_recording does not exist.
enum class Recording { Valid, Text, Missing };

struct FailureCase {
  std::string description;
  Recording recording;
  bool folder_exists;
};

class CompressRecordingFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(CompressRecordingFailure, SaysWhyAndLeavesNothingBehind) {
  TempDir dir;
  const auto wav = dir.path() / "corvana_20250307_090500.wav";
  if (GetParam().recording == Recording::Valid) write_wav(wav, speech_like_samples(1600));
  if (GetParam().recording == Recording::Text) std::ofstream(wav) << "this is not audio at all, only text";
  const auto folder = dir.path() / "prepared";
  if (GetParam().folder_exists) std::filesystem::create_directory(folder);

  // No progress callback is given, so the call also has to cope with an empty one.
  auto compressed = compress_recording(wav, folder, {});
  ASSERT_FALSE(compressed.has_value());
  EXPECT_TRUE(compressed.error().starts_with("Failed to prepare recording: ")) << compressed.error();
  // Counting entries in a folder that was never made would throw, so the check is left out for
  // that case.
  if (GetParam().folder_exists) {
    EXPECT_EQ(entries(folder), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CompressRecordingFailure,
                         testing::Values(FailureCase{"not a WAV", Recording::Text, true},
                                         FailureCase{"no recording", Recording::Missing, true},
                                         FailureCase{"no folder", Recording::Valid, false}),
                         DescriptionName{});

// Only the files this process prepared go, by their ids: a recording, another file in the folder
// named like a prepared one (which the encoder never made), a folder and any path are refused.
TEST(DiscardPreparedRecording, RemovesOnlyWhatThisProcessPrepared) {
  TempDir dir;
  const auto wav = write_wav(dir.path() / "corvana_20250307_090500.wav", speech_like_samples(16000 * 2));
  const auto folder = dir.path() / "prepared";
  std::filesystem::create_directories(folder / "corvana-recording-dir.flac");
  std::ofstream(folder / "corvana-recording-a1b2c3.flac") << "x";
  recorder::SharedState state{recorder::make_app_state(dir.path())};
  // An inline limit of 0 bytes makes the WAV too large to go as it is, which forces an encoding.
  auto prepared = prepare_recording(state, "corvana_20250307_090500.wav", 0, folder);
  // The result has two layers: an error or an answer, and in the answer a prepared file or
  // nothing. Both must be there before the id is read.
  ASSERT_TRUE(prepared && *prepared) << (prepared ? "" : prepared.error());
  const std::string own = (*prepared)->id;
  ASSERT_TRUE(std::filesystem::exists(folder / own));

  // The last two ids lead to the file that really was prepared, yet by a path. They are refused
  // too, so an id has to match as it was handed out, not by where it points.
  for (const std::string& id :
       {std::string("corvana-recording-a1b2c3.flac"), std::string("corvana-recording-dir.flac"),
        std::string("corvana_20250307_090500.wav"), (folder / own).string(), "../prepared/" + own}) {
    EXPECT_EQ(discard_prepared_recording(state, id), std::unexpected("Not a prepared recording: '" + id + "'"));
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "corvana-recording-a1b2c3.flac"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "corvana-recording-dir.flac"));
  EXPECT_TRUE(std::filesystem::exists(wav));

  EXPECT_TRUE(discard_prepared_recording(state, own));
  EXPECT_FALSE(std::filesystem::exists(folder / own));
  EXPECT_EQ(discard_prepared_recording(state, own), std::unexpected("Not a prepared recording: '" + own + "'"))
      << "an id is discarded once";
}

// A prepared file is read by its id, whole or in pieces, until it is discarded.
TEST(DiscardPreparedRecording, ReadsThePreparedFileByItsIdUntilDiscarded) {
  TempDir dir;
  write_wav(dir.path() / "corvana_20250307_090500.wav", speech_like_samples(16000 * 2));
  recorder::SharedState state{recorder::make_app_state(dir.path())};
  auto prepared = prepare_recording(state, "corvana_20250307_090500.wav", 0, dir.path());
  ASSERT_TRUE(prepared && *prepared);
  const std::string id = (*prepared)->id;
  // The answer is a JSON string, quotes included. Four bytes make two base64 groups, the second
  // padded with two equals signs.
  EXPECT_EQ(read_audio_piece(state, id, 0, 4)->text, "\"ZkxhQw==\"") << "fLaC";
  // Two quotes plus four characters for each started group of three bytes: 4 bytes would give 2 +
  // ((4 + 2) / 3) * 4 = 10.
  EXPECT_EQ(library::read_audio_file_by_id(state, id)->text.size(), 2 + (((*prepared)->size_bytes + 2) / 3) * 4);
  ASSERT_TRUE(discard_prepared_recording(state, id));
  EXPECT_EQ(read_audio_piece(state, id, 0, 4), std::unexpected("No recording with the id '" + id + "'"));
}

TEST(PrepareRecording, AWavWithinTheInlineSizeStaysAsItIsAndOneBeyondIsEncodedWithEvents) {
  TempDir dir;
  const auto wav = write_wav(dir.path() / "corvana_20250307_090500.wav", speech_like_samples(16000 * 5));
  const auto folder = dir.path() / "prepared";
  std::filesystem::create_directory(folder);
  recorder::SharedState state{recorder::make_app_state(dir.path())};
  std::vector<nlohmann::ordered_json> events;
  (*state.lock())->audio_recorder.events->connect([&](std::string_view name, nlohmann::ordered_json payload) {
    EXPECT_EQ(name, kRecordingPreparationEvent);
    events.push_back(std::move(payload));
  });
  const auto size = std::filesystem::file_size(wav);

  const std::string id = "corvana_20250307_090500.wav";
  // The limit is inclusive: a file of exactly that size is left alone. Success with an empty inner
  // value means that the WAV itself is to be sent, so no file is made and no event is sent.
  auto fits = prepare_recording(state, id, size, folder);
  ASSERT_TRUE(fits.has_value()) << fits.error();
  EXPECT_FALSE(fits->has_value());
  EXPECT_EQ(entries(folder), 0u);
  EXPECT_TRUE(events.empty());

  // One byte less than the file's size is enough to cause an encoding.
  auto encoded = prepare_recording(state, id, size - 1, folder);
  ASSERT_TRUE(encoded.has_value()) << encoded.error();
  ASSERT_TRUE(encoded->has_value());
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / (*encoded)->id));
  ASSERT_FALSE(events.empty());
  // ordered_json compares its keys in order, so path, id and percent must come in this sequence.
  EXPECT_EQ(events.front(), (nlohmann::ordered_json{{"path", wav.string()}, {"id", id}, {"percent", 0}}));
  EXPECT_EQ(events.back(), (nlohmann::ordered_json{{"path", wav.string()}, {"id", id}, {"percent", 100}}));

  auto missing = prepare_recording(state, "gone.wav", 0, folder);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "Failed to open file " + (dir.path() / "gone.wav").string() + ": No such file or directory");
  // These are turned down as ids, unlike gone.wav above, which is acceptable as a name and fails
  // only when it is opened.
  for (const char* outside : {"/etc/passwd", "../x.wav", "x.txt"}) {
    EXPECT_EQ(prepare_recording(state, outside, 0, folder),
              std::unexpected("No recording with the id '" + std::string(outside) + "'"));
  }
  // A prepared file's id is known but is no source for another preparation, hence a different
  // message.
  EXPECT_EQ(prepare_recording(state, (*encoded)->id, 0, folder),
            std::unexpected("Not a recording: '" + (*encoded)->id + "'"));
}

// A header that says less than the file holds (a recorder that never completed its size fields,
// a file copied on while still growing) is read as a player reads it: all of the file, and the
// answer says that the two disagreed. A header that says what the file holds says nothing.
TEST(PrepareRecording, ReadsWhatTheFileHoldsWhenTheHeaderSaysLessAndSaysSo) {
  TempDir dir;
  const auto samples = speech_like_samples(16000 * 10);
  const auto wav = write_wav(dir.path() / "corvana_20250307_090500.wav", samples);
  write_wav(dir.path() / "corvana_20250307_090501.wav", samples);
  {
    // Opening for both reading and writing keeps the existing content. The enclosing block closes
    // the stream, so the patched bytes are on file before prepare_recording reads it.
    std::fstream file(wav, std::ios::in | std::ios::out | std::ios::binary);
    // Byte 40 is where the data chunk's size starts in a WAV with a 44 byte header. The four
    // little-endian bytes say 100, which is 50 samples or about 3 ms, shown as 0.0 s in the
    // notice, while the file holds 160000 samples.
    file.seekp(40);
    const char hundred[4] = {100, 0, 0, 0};
    file.write(hundred, 4);
  }
  recorder::SharedState state{recorder::make_app_state(dir.path())};
  auto prepared = prepare_recording(state, "corvana_20250307_090500.wav", 0, dir.path());
  ASSERT_TRUE(prepared && *prepared) << (prepared ? "" : prepared.error());
  EXPECT_EQ((*prepared)->notice,
            "The recording's header gives 0.0 s of audio but the file holds 10.0 s; all of the file was prepared");
  SF_INFO info{};
  EXPECT_EQ(decoded_samples(dir.path() / (*prepared)->id, info), samples);

  // The untouched twin has the same samples, so the notice above can come only from the changed
  // header.
  auto plain = prepare_recording(state, "corvana_20250307_090501.wav", 0, dir.path());
  ASSERT_TRUE(plain && *plain);
  EXPECT_EQ((*plain)->notice, std::nullopt);
}

struct PieceCase {
  std::string description;
  std::uint64_t offset;
  std::uint64_t length;
  std::string bytes;  // expected; the file holds "0123456789"
};

class ReadAudioPiece : public testing::TestWithParam<PieceCase> {};

TEST_P(ReadAudioPiece, AnswersTheBase64OfTheRangeCutAtTheEnd) {
  TempDir dir;
  // Ten bytes of text will do, as pieces are taken from the raw bytes and the WAV format plays no
  // part.
  std::ofstream(dir.path() / "f.wav") << "0123456789";
  recorder::SharedState state{recorder::make_app_state(dir.path())};
  auto piece = read_audio_piece(state, "f.wav", GetParam().offset, GetParam().length);
  ASSERT_TRUE(piece.has_value()) << piece.error();
  const std::string& bytes = GetParam().bytes;
  EXPECT_EQ(piece->text,
            "\"" + base::base64_encode({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}) + "\"");
}

// A range that reaches past the end is shortened, not refused: offset 8 with length 100 gives the
// two bytes "89", and offset 50 gives an empty string.
INSTANTIATE_TEST_SUITE_P(Cases, ReadAudioPiece,
                         testing::Values(PieceCase{"start", 0, 4, "0123"}, PieceCase{"middle", 3, 5, "34567"},
                                         PieceCase{"cut at the end", 8, 100, "89"}, PieceCase{"at the end", 10, 4, ""},
                                         PieceCase{"past the end", 50, 4, ""}, PieceCase{"empty", 2, 0, ""}),
                         DescriptionName{});

TEST(ReadAudioPieceLimits, RefusesOversizedPiecesAndWhatIsNotARegularFile) {
  TempDir dir;
  std::ofstream(dir.path() / "f.wav") << "x";
  std::filesystem::create_directory(dir.path() / "folder.wav");
  std::filesystem::create_symlink("/etc/passwd", dir.path() / "link.wav");
  recorder::SharedState state{recorder::make_app_state(dir.path())};
  // The file holds one byte, so the refusal depends on the length asked for and not on what could
  // be read.
  auto too_long = read_audio_piece(state, "f.wav", 0, kMaxPieceBytes + 1);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), "Failed to read file: a piece is at most 16 MiB");
  EXPECT_EQ(read_audio_piece(state, "folder.wav", 0, 1),
            std::unexpected(std::string("Failed to open file 'folder.wav': Not a regular file")));
  // The text is the system's for ELOOP, which open gives with O_NOFOLLOW when the last part of the
  // path is a link. The link is refused whatever it points to.
  EXPECT_EQ(read_audio_piece(state, "link.wav", 0, 1),
            std::unexpected(std::string("Failed to open file 'link.wav': Too many levels of symbolic links")));
  EXPECT_EQ(read_audio_piece(state, "/etc/passwd", 0, 1),
            std::unexpected(std::string("No recording with the id '/etc/passwd'")));
}

}  // namespace
}  // namespace corvana::handoff
