#include "module/stderr_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "module/internal_failure.hpp"

namespace vorn::py {
namespace {

// Points descriptor 2 at another descriptor for the life of the object.
class RedirectedStderr {
 public:
  explicit RedirectedStderr(int target) : saved_(::dup(STDERR_FILENO)) {
    ::dup2(target, STDERR_FILENO);
  }
  RedirectedStderr(const RedirectedStderr&) = delete;
  RedirectedStderr& operator=(const RedirectedStderr&) = delete;
  ~RedirectedStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  void close_write_end() {
    ::close(write_end);
    write_end = -1;
  }
  std::string read_all() {
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(read_end, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
};

TEST(StderrWriter, WritesTextAndLineFeed) {
  Pipe pipe;
  {
    RedirectedStderr redirect(pipe.write_end);
    write_diagnostic_line("invalid key line");
  }
  pipe.close_write_end();
  EXPECT_EQ(pipe.read_all(), "invalid key line\n");
}

TEST(StderrWriter, LineLargerThanPipeBufferArrivesWhole) {
  // The reader drains the pipe while the writer is blocked part way through.
  Pipe pipe;
  const std::string text(1 << 20, 'x');
  std::string received;
  std::thread reader([&] { received = pipe.read_all(); });
  {
    RedirectedStderr redirect(pipe.write_end);
    write_diagnostic_line(text);
  }
  pipe.close_write_end();
  reader.join();
  EXPECT_EQ(received, text + "\n");
}

TEST(StderrWriter, ConcurrentLinesDoNotInterleave) {
  Pipe pipe;
  std::string received;
  std::thread reader([&] { received = pipe.read_all(); });
  constexpr int THREADS = 4;
  constexpr int LINES = 50;
  {
    RedirectedStderr redirect(pipe.write_end);
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t) {
      writers.emplace_back([t] {
        const std::string line(100000, static_cast<char>('a' + t));
        for (int i = 0; i < LINES; ++i) write_diagnostic_line(line);
      });
    }
    for (auto& writer : writers) writer.join();
  }
  pipe.close_write_end();
  reader.join();

  std::size_t lines = 0;
  for (std::size_t start = 0; start < received.size(); ++lines) {
    const std::size_t end = received.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string_view line(received.data() + start, end - start);
    ASSERT_EQ(line.size(), 100000u);
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string_view::npos);
    start = end + 1;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(THREADS * LINES));
}

TEST(StderrWriter, ClosedDescriptorDropsTheLine) {
  const int saved = ::dup(STDERR_FILENO);
  ::close(STDERR_FILENO);
  EXPECT_NO_THROW(write_diagnostic_line("nobody hears this"));
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
}

TEST(StderrWriter, BrokenPipeIsAnInternalFailure) {
  // As in the interpreter, which ignores SIGPIPE so that write reports EPIPE.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  ::close(pipe.read_end);
  pipe.read_end = -1;
  std::string message;
  {
    RedirectedStderr redirect(pipe.write_end);
    try {
      write_diagnostic_line("lost");
    } catch (const InternalFailure& failure) {
      message = failure.what();
    }
  }
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(message, "failed printing to stderr: Broken pipe (os error 32)");
}

}  // namespace
}  // namespace vorn::py
