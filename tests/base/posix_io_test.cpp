/*
 * Checks the loops around read, write, pread and pwrite that carry on after short transfers and
 * interruptions, and the error they return. Pipes fed from a second thread provide the short and
 * interrupted reads, while temporary files serve the positioned calls and the size limit. Bad
 * descriptors and a full device provoke the failures.
 */
#include "base/posix_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "support/temp_dir.h"

namespace corvana::base {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Uses EXPECT because a fatal assertion can only return from a void function.
Pipe make_pipe() {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// A view into the string's own storage: the string must outlive it and must not be resized
// meanwhile.
std::span<unsigned char> bytes_of(std::string& text) {
  return std::span(reinterpret_cast<unsigned char*>(text.data()), text.size());
}

// A pipe hands over what its writer wrote so far: one read is short, the loop goes on until the
// buffer is full, and stops short only at the end of the file.
TEST(ReadFull, GathersShortReadsAndStopsAtTheEnd) {
  auto pipe = make_pipe();
  std::thread writer([&] {
    for (const char* piece : {"ab", "cde", "fgh"}) {
      ASSERT_TRUE(write_all(pipe.write_end.get(), std::string_view(piece)));
      // The pauses make it likely that the reader meets the pieces one at a time.
      std::this_thread::sleep_for(20ms);
    }
    // Closing the write end is what lets the second read finish. Without it, the read would wait
    // for the seven bytes that never come.
    pipe.write_end.reset();
  });
  std::string first(5, '\0');
  std::string rest(10, '\0');
  // The first five bytes span two writes, "ab" and "cde". The second call asks for ten and gets
  // the three that remain.
  EXPECT_EQ(read_full(pipe.read_end.get(), bytes_of(first)), 5u);
  EXPECT_EQ(read_full(pipe.read_end.get(), bytes_of(rest)), 3u);
  writer.join();
  EXPECT_EQ(first, "abcde");
  EXPECT_EQ(rest.substr(0, 3), "fgh");
}

// Has to be a real handler: the default action of SIGUSR1 ends the process, and an ignored signal
// would not interrupt the read.
void ignore_signal(int) {}

// A signal that arrives while the read waits interrupts it (no SA_RESTART); the read goes on.
TEST(ReadFull, GoesOnAfterASignalInterruptsIt) {
  struct sigaction action {};
  action.sa_handler = ignore_signal;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  auto pipe = make_pipe();
  // Taken on the test's thread, so the signal goes to the one that reads and not to the writer.
  const pthread_t reader = ::pthread_self();
  std::thread other([&] {
    // Gives the reader time to block in the read. The second pause keeps the data away until the
    // signal has done its work.
    std::this_thread::sleep_for(50ms);
    ::pthread_kill(reader, SIGUSR1);
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(write_all(pipe.write_end.get(), std::string_view("whole")));
  });
  std::string text(5, '\0');
  const auto got = read_full(pipe.read_end.get(), bytes_of(text));
  // Joined, and the old handler restored, before the fatal assertion below, which would otherwise
  // return with a joinable thread and end the process.
  other.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, 5u);
  EXPECT_EQ(text, "whole");
}

TEST(PosixIo, NamesTheFailedCallAndKeepsTheSystemsText) {
  std::string buffer(4, '\0');
  const auto read = read_full(-1, bytes_of(buffer));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "read: Bad file descriptor");
  EXPECT_EQ(read.error().message(), "Bad file descriptor");
  EXPECT_EQ(pread_full(-1, bytes_of(buffer), 0).error().text(), "pread: Bad file descriptor");
  EXPECT_EQ(write_all(-1, std::string_view("x")).error().text(), "write: Bad file descriptor");
  EXPECT_EQ(pwrite_all(-1, bytes_of(buffer), 0).error().text(), "pwrite: Bad file descriptor");

  // Linux's /dev/full opens normally but fails writes with ENOSPC, so a full disk can be tested
  // without filling one.
  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  EXPECT_EQ(write_all(full.get(), std::string_view("x")).error().text(), "write: No space left on device");
}

// Positioned reads and writes leave the descriptor's own position alone.
TEST(PosixIo, WritesAndReadsAtAnOffset) {
  TempDir dir;
  UniqueFd file(::open((dir.path() / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(file);
  ASSERT_TRUE(write_all(file.get(), std::string_view("0123456789")));
  std::string patch = "ab";
  // Overwrites "45", leaving 0123ab6789. Eight bytes from offset 2 are then 23ab6789, and from
  // offset 7 only three are left.
  ASSERT_TRUE(pwrite_all(file.get(), bytes_of(patch), 4));
  std::string back(8, '\0');
  EXPECT_EQ(pread_full(file.get(), bytes_of(back), 2), 8u);
  EXPECT_EQ(back, "23ab6789");
  EXPECT_EQ(pread_full(file.get(), bytes_of(back), 7), 3u) << "short only at the end";
  // Still at 10, where write_all left it.
  EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 10);
}

TEST(ReadToEnd, ReadsAllAndRefusesMoreThanTheLimit) {
  TempDir dir;
  const std::string big(200 * 1024, 'x');
  UniqueFd file(::open((dir.path() / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(write_all(file.get(), std::string_view(big)));
  ASSERT_EQ(::lseek(file.get(), 0, SEEK_SET), 0);
  EXPECT_EQ(read_to_end(file.get(), big.size()), big);
  // The read starts at the descriptor's current position, which the previous call left at the end.
  ASSERT_EQ(::lseek(file.get(), 0, SEEK_SET), 0);
  // The limit is inclusive: 204800 bytes pass with a limit of 204800 and are refused with 204799.
  EXPECT_EQ(read_to_end(file.get(), big.size() - 1), std::unexpected(std::string("larger than 204799 bytes")));
  EXPECT_EQ(read_to_end(-1, 10), std::unexpected(std::string("read: Bad file descriptor")));
}

}  // namespace
}  // namespace corvana::base
