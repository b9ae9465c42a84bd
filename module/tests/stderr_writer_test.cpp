#include "module/stderr_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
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

// Stands in for the interpreter: checks that attach and detach alternate,
// and counts the signal-handler runs.
class FakeInterpreter final : public InterpreterHooks {
 public:
  explicit FakeInterpreter(std::function<bool()> handlers = [] { return true; })
      : handlers_(std::move(handlers)) {}
  ~FakeInterpreter() { EXPECT_TRUE(attached_) << "left detached"; }
  void detach() override {
    EXPECT_TRUE(attached_);
    attached_ = false;
    ++detaches;
  }
  void attach() override {
    EXPECT_FALSE(attached_);
    attached_ = true;
  }
  bool run_signal_handlers() override {
    EXPECT_TRUE(attached_) << "handlers run detached";
    ++handler_runs;
    return handlers_();
  }
  std::atomic<int> detaches = 0;
  std::atomic<int> handler_runs = 0;

 private:
  std::function<bool()> handlers_;
  bool attached_ = true;
};

// Fills the pipe with dots so that the next write waits for a reader; returns
// how many it holds.
std::size_t fill(Pipe& pipe, bool leave_non_blocking = false) {
  ::fcntl(pipe.write_end, F_SETPIPE_SZ, 4096);
  const int flags = ::fcntl(pipe.write_end, F_GETFL);
  ::fcntl(pipe.write_end, F_SETFL, flags | O_NONBLOCK);
  std::size_t filled = 0;
  for (ssize_t n = 0; (n = ::write(pipe.write_end, ".", 1)) > 0;) filled += static_cast<std::size_t>(n);
  if (!leave_non_blocking) ::fcntl(pipe.write_end, F_SETFL, flags);
  return filled;
}

void drain(Pipe& pipe, std::string& into, std::size_t bytes) {
  char buffer[4096];
  while (into.size() < bytes) {
    const ssize_t n = ::read(pipe.read_end, buffer, sizeof buffer);
    if (n <= 0) break;
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

TEST(StderrWriter, WritesTextAndLineFeed) {
  Pipe pipe;
  FakeInterpreter interpreter;
  {
    RedirectedStderr redirect(pipe.write_end);
    EXPECT_EQ(write_diagnostic_line("invalid key line", interpreter), LineEnd::Written);
  }
  pipe.close_write_end();
  EXPECT_EQ(pipe.read_all(), "invalid key line\n");
  EXPECT_EQ(interpreter.detaches, 1);
  EXPECT_EQ(interpreter.handler_runs, 0);
}

TEST(StderrWriter, LineLargerThanPipeBufferArrivesWhole) {
  // The reader drains the pipe while the writer is blocked part way through.
  Pipe pipe;
  const std::string text(1 << 20, 'x');
  std::string received;
  std::thread reader([&] { received = pipe.read_all(); });
  {
    RedirectedStderr redirect(pipe.write_end);
    FakeInterpreter interpreter;
    EXPECT_EQ(write_diagnostic_line(text, interpreter), LineEnd::Written);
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
        FakeInterpreter interpreter;
        for (int i = 0; i < LINES; ++i) EXPECT_EQ(write_diagnostic_line(line, interpreter), LineEnd::Written);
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
  FakeInterpreter interpreter;
  EXPECT_EQ(write_diagnostic_line("nobody hears this", interpreter), LineEnd::Written);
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
    FakeInterpreter interpreter;  // checks that the failure leaves it attached
    try {
      (void)write_diagnostic_line("lost", interpreter);
    } catch (const InternalFailure& failure) {
      message = failure.what();
    }
  }
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(message, "failed printing to stderr: Broken pipe (os error 32)");
}

void ignore_signal(int) {}

// A write blocked on a full pipe is interrupted by a handler installed without
// SA_RESTART, as the interpreter installs its own.
TEST(StderrWriter, InterruptedWrites) {
  struct sigaction action = {};
  action.sa_handler = ignore_signal;
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  const std::string text(10000, 'x');  // more than the pipe holds: partial writes too
  struct Row {
    const char* what;
    bool handler_raises;
    bool handler_writes_a_line;
    LineEnd expected;
    bool whole_line;
  };
  const Row rows[] = {
      {"handler returns", false, false, LineEnd::Written, true},
      {"handler raises", true, false, LineEnd::Interrupted, false},
      {"handler writes a line of its own", false, true, LineEnd::Written, true},
  };
  for (const Row& row : rows) {
    Pipe pipe;
    const std::size_t prefill = fill(pipe);
    std::atomic<bool> done = false;
    std::atomic<int> handler_runs = 0;
    LineEnd end = LineEnd::Interrupted;
    RedirectedStderr redirect(pipe.write_end);
    std::thread writer([&] {
      FakeInterpreter nested;
      FakeInterpreter interpreter([&] {
        // Mid-line, this module's turn is this thread's: the nested line is dropped, not waited for.
        if (row.handler_writes_a_line) {
          EXPECT_EQ(write_diagnostic_line("nested", nested), LineEnd::Written);
        }
        ++handler_runs;
        return !row.handler_raises;
      });
      end = write_diagnostic_line(text, interpreter);
      done = true;
    });
    while (handler_runs == 0) {
      ::pthread_kill(writer.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string received;
    if (row.whole_line) drain(pipe, received, prefill + text.size() + 1);
    writer.join();
    EXPECT_TRUE(done) << row.what;
    EXPECT_EQ(end, row.expected) << row.what;
    if (row.whole_line) {
      EXPECT_EQ(received, std::string(prefill, '.') + text + "\n") << row.what;
    }
  }
  ::sigaction(SIGUSR1, &previous, nullptr);

  // The interrupted line gave its turn back: another line still gets through.
  Pipe pipe;
  FakeInterpreter interpreter;
  {
    RedirectedStderr redirect(pipe.write_end);
    EXPECT_EQ(write_diagnostic_line("after", interpreter), LineEnd::Written);
  }
  pipe.close_write_end();
  EXPECT_EQ(pipe.read_all(), "after\n");
}

TEST(StderrWriter, FullNonBlockingDescriptorIsWaitedFor) {
  Pipe pipe;
  const std::size_t prefill = fill(pipe, /*leave_non_blocking=*/true);
  const std::string text(10000, 'y');
  std::string received;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    drain(pipe, received, prefill + text.size() + 1);
  });
  {
    RedirectedStderr redirect(pipe.write_end);
    FakeInterpreter interpreter;
    EXPECT_EQ(write_diagnostic_line(text, interpreter), LineEnd::Written);
  }
  reader.join();
  EXPECT_EQ(received, std::string(prefill, '.') + text + "\n");
}

}  // namespace
}  // namespace vorn::py
