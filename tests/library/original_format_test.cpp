// Which files go to Gemini as they are, told by their first bytes. The import's tests show the
// same for real files of every format; these are the look-alikes no encoder here makes.
#include "library/original_format.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace corvana::library {
namespace {

// Every byte of the literal, NULs included, but its terminating one.
template <std::size_t N>
std::vector<unsigned char> bytes(const char (&text)[N]) {
  // The array reference carries the length N. Measured as a C string, "fLaC\0\0\0\x22" would end
  // after 4 bytes instead of 8.
  return {text, text + N - 1};
}

// Builds one Ogg page: a 27-byte header, a segment table of one byte, then the packet at offset
// 28. The 22 zero bytes stand for version, flags, position, serial number, sequence number and
// checksum, so the expected results hold only for a check that doesn't verify the checksum.
std::vector<unsigned char> ogg_page(std::string_view packet) {
  std::string page = "OggS";
  page += std::string(22, '\0');
  page += '\x01';  // one segment
  // The single table entry is the packet's length, 10 for the OpusHead packet. The packet must
  // stay under 255 bytes, because an entry of 255 says that it goes on in the next segment.
  page += static_cast<char>(packet.size());
  page += packet;
  return {page.begin(), page.end()};
}

// One row of the table: the first bytes of a file and the answer expected for them, std::nullopt
// where the file is not to be sent as it is.
struct Head {
  const char* description;
  std::vector<unsigned char> head;
  std::optional<OriginalFormat> format;
};

class OriginalFormatOf : public ::testing::TestWithParam<Head> {};

TEST_P(OriginalFormatOf, TellsTheKindByTheFirstBytes) {
  EXPECT_EQ(original_format(GetParam().head), GetParam().format);
}

// MPEG audio and ADTS start with the same sync bits, and the bits after them decide. 0xFB ends in
// 1011: version 11 (MPEG-1), layer 01 (III). 0xF3 has version 10 (MPEG-2), 0xFD layer 10 (II),
// 0xEB the reserved version 01, and 0xF1 layer 00, which marks ADTS. In the refused ADTS row 0x7C
// holds sample rate index 15, where 0x50 holds 4. Some literals are split because a \x escape
// takes in every hex digit after it: "\x10" followed directly by "AIFF" would swallow the A.
INSTANTIATE_TEST_SUITE_P(Heads, OriginalFormatOf,
                         ::testing::Values(Head{"FLAC", bytes("fLaC\0\0\0\x22"), kFlacOriginal},
                                           Head{"Ogg Opus", ogg_page("OpusHead\x01\x01"), kOggOriginal},
                                           Head{"Ogg Vorbis", ogg_page("\x01vorbis\0\0\0\0"), kOggOriginal},
                                           Head{"Ogg FLAC",
                                                ogg_page("\x7F"
                                                         "FLAC\x01\0"),
                                                std::nullopt},
                                           Head{"Ogg Theora", ogg_page("\x80theora"), std::nullopt},
                                           Head{"Ogg cut inside its first header", bytes("OggS\0\0"), std::nullopt},
                                           Head{"AIFF",
                                                bytes("FORM\0\0\0\x10"
                                                      "AIFFCOMM"),
                                                kAiffOriginal},
                                           Head{"AIFF-C",
                                                bytes("FORM\0\0\0\x10"
                                                      "AIFCFVER"),
                                                std::nullopt},
                                           Head{"WAV", bytes("RIFF\x24\0\0\0WAVEfmt "), std::nullopt},
                                           Head{"MP4",
                                                bytes("\0\0\0\x20"
                                                      "ftypM4A "),
                                                std::nullopt},
                                           Head{"MPEG-1 layer III", {0xFF, 0xFB, 0x90, 0x64}, kMp3Original},
                                           Head{"MPEG-2 layer III", {0xFF, 0xF3, 0x48, 0xC4}, kMp3Original},
                                           Head{"MPEG-1 layer II", {0xFF, 0xFD, 0x90, 0x64}, std::nullopt},
                                           Head{"MPEG with a free bit rate", {0xFF, 0xFB, 0x00, 0x64}, std::nullopt},
                                           Head{"MPEG of the reserved version", {0xFF, 0xEB, 0x90, 0x64}, std::nullopt},
                                           Head{"ADTS", {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC}, kAdtsAacOriginal},
                                           Head{"ADTS of a sample rate that does not exist",
                                                {0xFF, 0xF1, 0x7C, 0x80, 0x02, 0x1F, 0xFC},
                                                std::nullopt},
                                           Head{"text", bytes("Agenda: budget"), std::nullopt},
                                           Head{"nothing", {}, std::nullopt}),
                         DescriptionName{});

// Makes an ID3v2.4 tag of a 10-byte header, size zero bytes and, if asked, a 10-byte footer. The
// size field counts neither header nor footer and holds four groups of 7 bits, highest first:
// 300'000 becomes 00 12 27 60 in hex. The size must therefore stay below 2^28.
std::vector<unsigned char> id3(std::size_t size, bool footer = false) {
  std::vector<unsigned char> tag{'I', 'D', '3', 4, 0, static_cast<unsigned char>(footer ? 0x10 : 0)};
  for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<unsigned char>((size >> shift) & 0x7F));
  // The footer is announced by the flag 0x10 alone, and its bytes are zeros. id3(10, true) is 30
  // bytes long, and a reader that left out the footer would look for the next tag at offset 20.
  tag.resize(tag.size() + size + (footer ? 10 : 0), 0);
  return tag;
}

// The parts are written one after the other with nothing between them, so each begins where the
// one before it ends.
struct Tagged {
  const char* description;
  std::vector<std::vector<unsigned char>> parts;
  std::optional<OriginalFormat> format;
};

class TaggedFile : public ::testing::TestWithParam<Tagged> {};

// An ID3 tag may be larger than any head read at once (cover art), and there may be several.
TEST_P(TaggedFile, LooksBehindItsTags) {
  const TempDir dir;
  const auto path = dir.path() / "file";
  {
    // The stream must be closed before the file is opened for reading, or bytes still in its
    // buffer would be missing. The block's end does that.
    std::ofstream out(path, std::ios::binary);
    for (const auto& part : GetParam().parts)
      out.write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
  }
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  EXPECT_EQ(original_format(fd.get()), GetParam().format);
  // A caller can then read the whole file from its start through the same descriptor, without
  // seeking back.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0) << "the position stays";
}

// These are bare headers of 4 and 7 bytes with no audio behind them, so the kind must be told
// without a complete frame or a second one.
const std::vector<unsigned char> kMp3Frame{0xFF, 0xFB, 0x90, 0x64};
const std::vector<unsigned char> kAdtsFrame{0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC};

// With two tags the frame starts at offset 45: 30 bytes for the tag with a footer, 15 for the
// other. A size byte of 0x80 has its high bit set, which ID3 forbids, so the MP3 frame behind that
// tag doesn't count. FLAC is accepted at the start of a file but not behind a tag.
INSTANTIATE_TEST_SUITE_P(
    Tags, TaggedFile,
    ::testing::Values(Tagged{"MP3 behind a small tag", {id3(20), kMp3Frame}, kMp3Original},
                      Tagged{"MP3 behind a tag of cover art", {id3(300'000), kMp3Frame}, kMp3Original},
                      Tagged{"MP3 behind two tags and a footer", {id3(10, true), id3(5), kMp3Frame}, kMp3Original},
                      Tagged{"ADTS behind a tag", {id3(20), kAdtsFrame}, kAdtsAacOriginal},
                      Tagged{"FLAC behind a tag", {id3(20), bytes("fLaC\0\0\0\x22")}, std::nullopt},
                      Tagged{"a tag and nothing after it", {id3(20)}, std::nullopt},
                      Tagged{
                          "a tag whose size is no ID3 size", {bytes("ID3\x04\0\0\x80\0\0\0"), kMp3Frame}, std::nullopt},
                      Tagged{"MP3 without a tag", {kMp3Frame}, kMp3Original}),
    DescriptionName{});

}  // namespace
}  // namespace corvana::library
