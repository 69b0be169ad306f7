// Imports of real files, made here with Debian's own encoders, through the real GStreamer decoder.
#include "library/recording_import.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "handoff/compressed_commands.h"
#include "library/file_trash.h"
#include "library/notes_commands.h"
#include "library/original_format.h"
#include "platform/audio_decoder_platform.h"
#include "recorder/wav_file.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::u16_at;
using testing::u32_at;
using testing::wav_samples;

// 2025-03-07 09:05:02 UTC: the time every source file is given, and so its recording's name.
constexpr std::int64_t kModified = 1741338302;
constexpr const char* kName = "corvana_20250307_090502.wav";
constexpr double kSeconds = 3.0;

void set_modified(const fs::path& path, std::int64_t unix_seconds) {
  const timespec times[2] = {{static_cast<time_t>(unix_seconds), 0}, {static_cast<time_t>(unix_seconds), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void run(const std::string& command) {
  ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0) << command;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Everything in the folder, hidden files included: what an import left behind.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

double rms(const std::vector<std::int16_t>& samples) {
  double sum = 0;
  for (const auto sample : samples) sum += double(sample) * sample;
  return samples.empty() ? 0 : std::sqrt(sum / double(samples.size())) / 32768.0;
}

class ImportRecording : public ::testing::Test {
 protected:
  // Three seconds of a 440 Hz tone at half scale, in CD quality and stereo: every import must
  // resample and mix down.
  static void SetUpTestSuite() {
    material_ = new TempDir;
    run("sox -n -r 44100 -c 2 -b 16 " + quoted(tone()) + " synth 3 sine 440 vol 0.5");
  }
  static void TearDownTestSuite() { delete material_; }
  static fs::path tone() { return material_->path() / "tone.wav"; }

  fs::path folder() const { return dir_.path() / "Documents" / "Corvana"; }
  fs::path source(std::string_view name) const { return dir_.path() / name; }
  std::expected<RecordingInfo, std::string> import(const fs::path& path,
                                                   std::chrono::milliseconds longest = kLongestImport) {
    return import_recording(state_, *decoder_, path, longest);
  }

  static inline TempDir* material_ = nullptr;
  TempDir dir_;
  recorder::SharedState state_{recorder::make_app_state(dir_.path() / "Documents" / "Corvana")};
  std::unique_ptr<AudioDecoder> decoder_ = make_audio_decoder();
};

struct Format {
  const char* description;
  const char* file;
  // Made from the tone; {in} and {out} stand for the two paths.
  const char* command;
  // The original kept beside the recording and the type it goes to Gemini with; none for a file
  // Gemini is sent the recording's WAV for.
  const char* original = nullptr;
  const char* mime_type = nullptr;
};

const std::string kOriginalStem = std::string(".") + std::string(kName).substr(0, std::string(kName).size() - 4);

std::string expand(std::string command, const fs::path& in, const fs::path& out) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", quoted(in)}, {"{out}", quoted(out)}}) {
    for (auto at = command.find(key); at != std::string::npos; at = command.find(key))
      command.replace(at, key.size(), value);
  }
  return command;
}

class ImportFormat : public ImportRecording, public ::testing::WithParamInterface<Format> {};

TEST_P(ImportFormat, BecomesARecordingOfTheRecordersFormatNamedByTheFilesTime) {
  const fs::path file = source(GetParam().file);
  run(expand(GetParam().command, tone(), file));
  set_modified(file, kModified);

  const auto info = import(file);
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->name, kName);
  EXPECT_EQ(info->id, kName);
  EXPECT_EQ(info->path, (folder() / kName).string());
  EXPECT_EQ(info->started_at, std::optional<std::uint64_t>(kModified));
  std::vector<std::string> kept{kName};
  if (GetParam().original != nullptr) kept.insert(kept.begin(), kOriginalStem + GetParam().original);
  EXPECT_EQ(entries(folder()), kept);

  const auto bytes = file_bytes(folder() / kName);
  EXPECT_EQ(info->size_bytes, bytes.size());
  EXPECT_EQ(u16_at(bytes, 22), 1);       // channels
  EXPECT_EQ(u32_at(bytes, 24), 16000u);  // sample rate
  EXPECT_EQ(u16_at(bytes, 34), 16);      // bits per sample
  EXPECT_EQ(u32_at(bytes, 40), bytes.size() - 44);
  const auto samples = wav_samples(bytes);
  // Lossy encoders pad the start and the end by a frame or two.
  EXPECT_NEAR(double(samples.size()) / 16000.0, kSeconds, 0.1);
  // A sine at half scale: an RMS of 0.5 / sqrt(2).
  EXPECT_NEAR(rms(samples), 0.354, 0.03);
  // The source is read, never changed.
  EXPECT_TRUE(fs::exists(file));
}

// A format Gemini takes keeps its original, byte for byte, and that original is what
// prepare_recording hands out for Gemini, with its own type, whenever the page asks for a copy;
// every other format is sent as the recording's WAV.
TEST_P(ImportFormat, KeepsTheOriginalOfAFormatGeminiTakesAndHandsItOutAsItIs) {
  const fs::path file = source(GetParam().file);
  run(expand(GetParam().command, tone(), file));
  set_modified(file, kModified);
  const auto info = import(file);
  ASSERT_TRUE(info.has_value()) << info.error();

  const TempDir prepared_folder;
  for (const auto use : {handoff::CompressedCopyUse::BeyondInline, handoff::CompressedCopyUse::Always}) {
    auto prepared = handoff::prepare_recording(state_, info->id, std::uint64_t{1} << 40, prepared_folder.path(), use);
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    if (GetParam().original == nullptr) {
      EXPECT_EQ(*prepared, std::nullopt) << "the WAV fits and goes as it is";
      continue;
    }
    ASSERT_TRUE(prepared->has_value());
    EXPECT_EQ((*prepared)->mime_type, GetParam().mime_type);
    EXPECT_TRUE((*prepared)->copy);
    EXPECT_EQ(file_bytes(prepared_folder.path() / (*prepared)->id), file_bytes(file));
    EXPECT_EQ((*prepared)->size_bytes, fs::file_size(file));
    EXPECT_EQ(file_bytes(folder() / (kOriginalStem + GetParam().original)), file_bytes(file));
    ASSERT_TRUE(handoff::discard_prepared_recording(state_, (*prepared)->id));
  }
  // Without a copy asked for (a service that refused the type), the WAV goes as always.
  auto plain = handoff::prepare_recording(state_, info->id, std::uint64_t{1} << 40, prepared_folder.path());
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(*plain, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, ImportFormat,
    ::testing::Values(Format{"WAV", "meeting.wav", "cp {in} {out}"},
                      Format{"FLAC", "meeting.flac", "sox {in} {out}", ".flac", "audio/flac"},
                      Format{"Ogg Vorbis", "meeting.ogg", "sox {in} -C 3 {out}", ".oga", "audio/ogg"},
                      Format{"Ogg Opus", "meeting.opus", "opusenc --quiet {in} {out}", ".oga", "audio/ogg"},
                      Format{"MP3", "meeting.mp3", "lame --quiet {in} {out}", ".mp3", "audio/mp3"},
                      Format{"MP3 behind an ID3 tag", "tagged.mp3",
                             "lame --quiet --add-id3v2 --tt 'Weekly sync' {in} {out}", ".mp3", "audio/mp3"},
                      Format{"AIFF", "meeting.aiff", "sox {in} {out}", ".aiff", "audio/aiff"},
                      Format{
                          "AAC in ADTS", "meeting.aac",
                          "gst-launch-1.0 -q filesrc location={in} ! wavparse ! audioconvert ! avenc_aac ! aacparse ! "
                          "audio/mpeg,stream-format=adts ! filesink location={out}",
                          ".aac", "audio/aac"},
                      Format{"M4A AAC", "meeting.m4a",
                             "gst-launch-1.0 -q filesrc location={in} ! wavparse ! audioconvert ! avenc_aac ! "
                             "mp4mux ! filesink location={out}"}),
    DescriptionName{});

// Lists what it was given and moves it to a folder of its own.
class ListedTrash final : public FileTrash {
 public:
  explicit ListedTrash(fs::path folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }
  std::expected<void, std::string> trash(const fs::path& path) override {
    std::error_code error;
    fs::rename(path, folder_ / path.filename(), error);
    if (error) return std::unexpected(error.message());
    trashed.push_back(path.filename().string());
    return {};
  }
  std::vector<std::string> trashed;

 private:
  fs::path folder_;
};

TEST_F(ImportRecording, TheKeptOriginalGoesToTheTrashWithItsRecording) {
  const fs::path file = source("call.mp3");
  run("lame --quiet " + quoted(tone()) + " " + quoted(file));
  set_modified(file, kModified);
  const auto info = import(file);
  ASSERT_TRUE(info.has_value()) << info.error();
  ASSERT_EQ(entries(folder()).size(), 2u);

  ListedTrash trash(dir_.path() / "trash");
  ASSERT_TRUE(trash_recording(state_, trash, info->id));
  EXPECT_EQ(trash.trashed, (std::vector<std::string>{kOriginalStem + ".mp3", kName}));
  EXPECT_EQ(entries(folder()), std::vector<std::string>{});
}

// A hidden file already under the original's name is no one's to replace: the recording comes in
// without its original and goes to Gemini as its WAV.
TEST_F(ImportRecording, LeavesAFileUnderTheOriginalsNameAsItIs) {
  fs::create_directories(folder());
  std::ofstream(folder() / (kOriginalStem + ".mp3")) << "left from elsewhere";
  const fs::path file = source("call.mp3");
  run("lame --quiet " + quoted(tone()) + " " + quoted(file));
  set_modified(file, kModified);
  const auto info = import(file);
  ASSERT_TRUE(info.has_value()) << info.error();
  std::ifstream left(folder() / (kOriginalStem + ".mp3"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), "left from elsewhere");
  EXPECT_EQ(entries(folder()), (std::vector<std::string>{kOriginalStem + ".mp3", kName}));
  const TempDir prepared_folder;
  auto prepared = handoff::prepare_recording(state_, info->id, std::uint64_t{1} << 40, prepared_folder.path(),
                                             handoff::CompressedCopyUse::Always);
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(*prepared, std::nullopt);
  EXPECT_TRUE(fs::is_empty(prepared_folder.path()));
}

struct Refusal {
  const char* description;
  const char* file;
  // Makes the file from the tone; {in} and {out} as above.
  const char* command;
  const char* message;  // the refusal begins with it
};

class ImportRefusal : public ImportRecording, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ImportRefusal, SaysWhyAndLeavesNothingInTheFolder) {
  const fs::path file = source(GetParam().file);
  run(expand(GetParam().command, tone(), file));

  const auto info = import(file);
  ASSERT_FALSE(info.has_value()) << info->name;
  EXPECT_TRUE(info.error().starts_with(GetParam().message)) << info.error();
  EXPECT_EQ(entries(folder()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Refused, ImportRefusal,
    ::testing::Values(
        Refusal{"a text file renamed", "agenda.mp3", "printf 'Agenda: budget, hiring, the Friday release\\n' > {out}",
                "Cannot import 'agenda.mp3': it is not an audio file Corvana can read (WAV, FLAC, Ogg, MP3 or M4A)"},
        Refusal{"an image", "photo.wav", "convert -size 64x64 xc:red png:{out}",
                "Cannot import 'photo.wav': it is not an audio file Corvana can read"},
        Refusal{"a FLAC file cut in half", "cut.flac",
                "sox {in} {out}.whole.flac && head -c 30000 {out}.whole.flac > {out}",
                "Cannot import 'cut.flac': the file is damaged or incomplete"},
        Refusal{"an M4A file cut short", "cut.m4a",
                "gst-launch-1.0 -q filesrc location={in} ! wavparse ! audioconvert ! avenc_aac ! mp4mux ! "
                "filesink location={out}.whole.m4a && head -c 20000 {out}.whole.m4a > {out}",
                "Cannot import 'cut.m4a': the file is damaged or incomplete"},
        Refusal{"an empty file", "empty.ogg", "true > {out}",
                "Cannot import 'empty.ogg': it is not an audio file Corvana can read"},
        Refusal{"a missing file", "gone.wav", "true",
                "Cannot import 'gone.wav': the file could not be read: No such file"},
        Refusal{"a folder", "folder.wav", "mkdir {out}",
                "Cannot import 'folder.wav': the file could not be read: Not a regular file"}),
    DescriptionName{});

TEST_F(ImportRecording, RefusesARecordingLongerThanTheLimitBeforeWritingIt) {
  const fs::path file = source("long.flac");
  run("sox " + quoted(tone()) + " " + quoted(file));
  const auto info = import(file, std::chrono::seconds(2));
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error(), "Cannot import 'long.flac': it is longer than 9.5 hours, the most Gemini takes");
  EXPECT_EQ(entries(folder()), std::vector<std::string>{});
}

TEST_F(ImportRecording, RefusesAFileLongerThanGeminiTakesFromItsHeader) {
  // 9.6 hours of 8 kHz 16-bit mono as its header says, a sparse file that takes no room on disk:
  // the import refuses it from the header, before reading its samples.
  const fs::path file = source("all day.wav");
  constexpr std::uint32_t kDataBytes = 9 * 3600 * 8000 * 2 + 36 * 60 * 8000 * 2;
  run("sox -n -r 8000 -c 1 -b 16 " + quoted(file) + " trim 0 0");
  {
    std::fstream header(file, std::ios::in | std::ios::out | std::ios::binary);
    const std::uint32_t riff = kDataBytes + 36;
    header.seekp(4);
    header.write(reinterpret_cast<const char*>(&riff), 4);
    header.seekp(40);
    header.write(reinterpret_cast<const char*>(&kDataBytes), 4);
  }
  fs::resize_file(file, 44 + std::uint64_t{kDataBytes});
  const auto info = import(file);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error(), "Cannot import 'all day.wav': it is longer than 9.5 hours, the most Gemini takes");
  EXPECT_EQ(entries(folder()), std::vector<std::string>{});
}

TEST_F(ImportRecording, NumbersAFileOfTheSameSecondAndLeavesTheEarlierOneAlone) {
  fs::create_directories(folder());
  std::ofstream(folder() / kName) << "an earlier recording";
  const fs::path first = source("first.flac");
  const fs::path second = source("second.mp3");
  run("sox " + quoted(tone()) + " " + quoted(first));
  run("lame --quiet " + quoted(tone()) + " " + quoted(second));
  set_modified(first, kModified);
  set_modified(second, kModified);

  const auto one = import(first);
  const auto two = import(second);
  ASSERT_TRUE(one.has_value()) << one.error();
  ASSERT_TRUE(two.has_value()) << two.error();
  EXPECT_EQ(one->name, "corvana_20250307_090502_2.wav");
  EXPECT_EQ(two->name, "corvana_20250307_090502_3.wav");
  std::ifstream earlier(folder() / kName);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier recording");
  EXPECT_EQ(entries(folder()),
            (std::vector<std::string>{".corvana_20250307_090502_2.flac", ".corvana_20250307_090502_3.mp3", kName,
                                      "corvana_20250307_090502_2.wav", "corvana_20250307_090502_3.wav"}));
}

}  // namespace
}  // namespace corvana::library
