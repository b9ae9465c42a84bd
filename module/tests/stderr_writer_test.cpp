#include "module/stderr_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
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

// Reads until `into` holds `bytes`, or nothing came for three seconds.
void drain(Pipe& pipe, std::string& into, std::size_t bytes) {
  char buffer[4096];
  while (into.size() < bytes) {
    pollfd readable{.fd = pipe.read_end, .events = POLLIN, .revents = 0};
    if (::poll(&readable, 1, 3000) != 1) break;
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

// Stands in for the interpreter's signal machinery: the C handler only marks
// the signal, and the interpreter's handler (`action`) runs when the writer
// asks for the handlers, as PyErr_CheckSignals does.
std::atomic<bool> tripped = false;
void trip(int) { tripped = true; }

class SignalHandlerInstalled {
 public:
  // Without SA_RESTART, as the interpreter installs its own.
  SignalHandlerInstalled() {
    tripped = false;
    struct sigaction action = {};
    action.sa_handler = trip;
    EXPECT_EQ(::sigaction(SIGUSR1, &action, &previous_), 0);
  }
  SignalHandlerInstalled(const SignalHandlerInstalled&) = delete;
  SignalHandlerInstalled& operator=(const SignalHandlerInstalled&) = delete;
  ~SignalHandlerInstalled() { ::sigaction(SIGUSR1, &previous_, nullptr); }

 private:
  struct sigaction previous_ = {};
};

std::function<bool()> when_tripped(std::function<bool()> action) {
  return [action = std::move(action)] { return !tripped.exchange(false) || action(); };
}

constexpr auto DEADLINE = std::chrono::seconds(3);

// Waits at most DEADLINE for `condition`: a writer fault fails fast instead of
// hanging the test.
bool within_deadline(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + DEADLINE;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Everything the pipe holds now, without waiting.
std::string read_available(Pipe& pipe) {
  std::string out;
  char buffer[4096];
  pollfd readable{.fd = pipe.read_end, .events = POLLIN, .revents = 0};
  while (::poll(&readable, 1, 0) == 1) {
    const ssize_t n = ::read(pipe.read_end, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Joins `thread` once `done`; one that is not done by the deadline is a
// failure, and is then let go by reading the pipe it may be blocked on.
void join_within_deadline(std::thread& thread, const std::atomic<bool>& done, Pipe& pipe,
                          std::string& received, const char* what) {
  EXPECT_TRUE(within_deadline([&] { return done.load(); })) << what << ": still blocked";
  while (!done) {
    received += read_available(pipe);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  thread.join();
}

// Leaves a line feed owed: a line cut by a raising handler while the pipe has
// no room for its line feed. What got out of the line is read back, so the
// pipe is empty again.
void cut_with_line_feed_owed(Pipe& pipe, const std::string& text) {
  ::fcntl(pipe.write_end, F_SETPIPE_SZ, 4096);
  std::atomic<bool> done = false;
  std::atomic<bool> raised = false;
  LineEnd end = LineEnd::Written;
  std::thread writer([&] {
    FakeInterpreter interpreter(when_tripped([&] {
      raised = true;
      return false;
    }));
    end = write_diagnostic_line(text, interpreter);
    done = true;
  });
  pollfd readable{.fd = pipe.read_end, .events = POLLIN, .revents = 0};
  EXPECT_EQ(::poll(&readable, 1, 3000), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the pipe is full
  EXPECT_TRUE(within_deadline([&] {
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return raised.load();
  }));
  EXPECT_TRUE(within_deadline([&] { return done.load(); })) << "the cut line is still blocked";
  writer.join();
  EXPECT_EQ(end, LineEnd::Interrupted);
  const std::string received = read_available(pipe);
  EXPECT_FALSE(received.empty());
  EXPECT_EQ(received.find_first_not_of('x'), std::string::npos) << "the line feed is not owed";
}

// A signal reaches a writer blocked on a full pipe, before any byte of its
// line is out or half way through it (one signal, so that a missing handler
// run after a short write shows). The 10,000-byte line does not fit in the
// pipe, so it can be cut.
TEST(StderrWriter, InterruptedWrites) {
  const SignalHandlerInstalled installed;
  const std::string text(10000, 'x');
  enum class When { NothingOut, HalfOut };
  enum class Handler { Returns, Raises, WritesALine, ReadsThenRaises };
  struct Row {
    const char* what;
    When when;
    bool non_blocking;
    Handler handler;
    LineEnd expected;
    bool nested_first;  // the handler's line comes before the line
    bool whole;         // the whole line is written; else it is cut, or nothing of it is out
    bool feed_at_once;  // a cut line's line feed is in the pipe when the call returns
    bool feed_owed = false;  // an earlier line was cut and its line feed could not be written
  };
  const Row rows[] = {
      {"nothing out, handler returns", When::NothingOut, false, Handler::Returns, LineEnd::Written,
       false, true, false},
      {"nothing out, handler raises", When::NothingOut, false, Handler::Raises, LineEnd::Interrupted,
       false, false, false},
      // The turn is given up around the handlers, so their line is written, not dropped.
      {"nothing out, handler writes a line", When::NothingOut, false, Handler::WritesALine,
       LineEnd::Written, true, true, false},
      {"nothing out, non-blocking (EINTR in poll), handler writes a line", When::NothingOut, true,
       Handler::WritesALine, LineEnd::Written, true, true, false},
      {"half out, handler returns", When::HalfOut, false, Handler::Returns, LineEnd::Written, false,
       true, false},
      // Mid-line the turn is this thread's: the handler's line is dropped, not waited for.
      {"half out, handler writes a line", When::HalfOut, false, Handler::WritesALine,
       LineEnd::Written, false, true, false},
      {"half out, handler raises: the pipe has no room for the line feed", When::HalfOut, false,
       Handler::Raises, LineEnd::Interrupted, false, false, false},
      {"half out, handler reads the pipe and raises", When::HalfOut, false,
       Handler::ReadsThenRaises, LineEnd::Interrupted, false, false, true},
      // The handler's line takes the owed line feed: the line, written after it,
      // must not bring it again.
      {"nothing out, line feed owed, handler writes a line", When::NothingOut, false,
       Handler::WritesALine, LineEnd::Written, true, true, false, true},
  };
  for (const Row& row : rows) {
    Pipe pipe;
    const RedirectedStderr redirect(pipe.write_end);
    if (row.feed_owed) cut_with_line_feed_owed(pipe, text);
    const std::size_t prefill = fill(pipe, row.non_blocking);
    std::atomic<bool> done = false;
    std::atomic<int> handler_runs = 0;
    std::string read_by_handler;
    LineEnd end = LineEnd::Written;
    std::thread writer([&] {
      FakeInterpreter nested;
      FakeInterpreter interpreter(when_tripped([&] {
        // Signals sent after the first that ran a handler change nothing.
        if (handler_runs > 0) return true;
        if (row.handler == Handler::ReadsThenRaises) {
          char buffer[4096];
          const ssize_t n = ::read(pipe.read_end, buffer, sizeof buffer);
          if (n > 0) read_by_handler.assign(buffer, static_cast<std::size_t>(n));
        }
        ++handler_runs;
        if (row.handler == Handler::WritesALine) {
          EXPECT_EQ(write_diagnostic_line("nested", nested), LineEnd::Written) << row.what;
        }
        return row.handler == Handler::Returns || row.handler == Handler::WritesALine;
      }));
      end = write_diagnostic_line(text, interpreter);
      done = true;
    });
    std::string received;
    if (row.when == When::NothingOut) {
      // Signalled until a handler runs: a signal before the write starts only marks it.
      EXPECT_TRUE(within_deadline([&] {
        ::pthread_kill(writer.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return handler_runs > 0;
      })) << row.what;
    } else {
      // Room for part of the line: the write takes it, then blocks on the rest.
      drain(pipe, received, prefill);
      pollfd readable{.fd = pipe.read_end, .events = POLLIN, .revents = 0};
      EXPECT_EQ(::poll(&readable, 1, 3000), 1) << row.what;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::pthread_kill(writer.native_handle(), SIGUSR1);
      EXPECT_TRUE(within_deadline([&] { return handler_runs > 0; })) << row.what;
    }
    received += read_by_handler;
    if (row.whole) {
      const std::size_t nested = row.nested_first ? (row.feed_owed ? 8 : 7) : 0;
      drain(pipe, received, prefill + nested + text.size() + 1);
    }
    join_within_deadline(writer, done, pipe, received, row.what);
    EXPECT_EQ(end, row.expected) << row.what;
    received += read_available(pipe);
    const bool ended_with_feed = !received.empty() && received.back() == '\n';

    // The turn is free again, and the next line starts on a line of its own.
    FakeInterpreter interpreter;
    EXPECT_EQ(write_diagnostic_line("after", interpreter), LineEnd::Written) << row.what;
    received += read_available(pipe);

    std::string expected(prefill, '.');
    if (row.feed_owed) expected += "\n";
    if (row.nested_first) expected += "nested\n";
    if (row.whole) {
      expected += text + "\n";
    } else if (row.when == When::HalfOut) {
      // Cut: some of the line, then a line feed, now or before the next line.
      const std::size_t cut = received.find_first_not_of('x', prefill);
      ASSERT_NE(cut, std::string::npos) << row.what;
      EXPECT_GT(cut, prefill) << row.what;
      EXPECT_LT(cut, prefill + text.size()) << row.what;
      expected += std::string(cut - prefill, 'x') + "\n";
      EXPECT_EQ(ended_with_feed, row.feed_at_once) << row.what;
    }
    expected += "after\n";
    EXPECT_EQ(received, expected) << row.what;
  }
}

// A thread waits for the turn while another one's line cannot drain: a signal
// runs the waiting thread's handlers within a period, and one that raises ends
// its call without ever taking the turn.
TEST(StderrWriter, WaitingForTheTurnRunsTheHandlers) {
  const SignalHandlerInstalled installed;
  Pipe pipe;
  const std::size_t prefill = fill(pipe);
  const RedirectedStderr redirect(pipe.write_end);
  std::atomic<bool> holder_done = false;
  std::thread holder([&] {
    FakeInterpreter interpreter;
    EXPECT_EQ(write_diagnostic_line("holder", interpreter), LineEnd::Written);
    holder_done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the holder is blocked mid-line

  std::atomic<bool> done = false;
  std::atomic<int> raised = 0;
  LineEnd end = LineEnd::Written;
  std::thread waiter([&] {
    FakeInterpreter interpreter(when_tripped([&] {
      ++raised;
      return false;
    }));
    end = write_diagnostic_line("waiter", interpreter);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the waiter waits for the turn
  const auto signalled = std::chrono::steady_clock::now();
  ::pthread_kill(waiter.native_handle(), SIGUSR1);
  std::string received;
  EXPECT_TRUE(within_deadline([&] { return done.load(); })) << "the waiter is still waiting";
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
  // Let both go.
  drain(pipe, received, prefill + 7);
  join_within_deadline(holder, holder_done, pipe, received, "holder");
  join_within_deadline(waiter, done, pipe, received, "waiter");
  EXPECT_EQ(end, LineEnd::Interrupted);
  EXPECT_EQ(raised, 1);
  received += read_available(pipe);
  EXPECT_EQ(received, std::string(prefill, '.') + "holder\n");
}

// A handler (a graceful shutdown) drains the pipe and joins a thread that waits
// for the turn, while the line it interrupted has no byte out yet.
TEST(StderrWriter, HandlerJoinsAThreadWaitingForTheTurn) {
  const SignalHandlerInstalled installed;
  Pipe pipe;
  const std::size_t prefill = fill(pipe);
  const RedirectedStderr redirect(pipe.write_end);
  std::atomic<bool> worker_done = false;
  std::thread worker;
  std::string received;
  std::thread reader;
  std::atomic<bool> handler_ran = false;
  std::atomic<bool> joined = false;
  std::atomic<bool> done = false;
  std::thread main_thread([&] {
    FakeInterpreter interpreter(when_tripped([&] {
      if (handler_ran.exchange(true)) return true;
      reader = std::thread([&] { drain(pipe, received, prefill + 13); });
      joined = within_deadline([&] { return worker_done.load(); });
      return true;
    }));
    EXPECT_EQ(write_diagnostic_line("first", interpreter), LineEnd::Written);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // blocked, holding the turn
  worker = std::thread([&] {
    FakeInterpreter interpreter;
    EXPECT_EQ(write_diagnostic_line("second", interpreter), LineEnd::Written);
    worker_done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the worker waits for the turn
  EXPECT_TRUE(within_deadline([&] {
    ::pthread_kill(main_thread.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return handler_ran || done;
  }));
  std::string unused;
  join_within_deadline(main_thread, done, pipe, unused, "the interrupted line");
  if (reader.joinable()) reader.join();
  worker.join();
  EXPECT_TRUE(joined) << "the handler's join did not end";
  EXPECT_EQ(received, std::string(prefill, '.') + "second\nfirst\n");
}

// Runs `child` in a forked child and answers its exit status, or -1 when it
// has not exited by the deadline (it is then killed).
int exit_status_of_fork(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  int status = 0;
  const bool exited = within_deadline([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Hooks without expectations: gtest has no place in a forked child.
class PlainHooks final : public InterpreterHooks {
 public:
  void detach() override {}
  void attach() override {}
  bool run_signal_handlers() override { return true; }
};

TEST(StderrWriter, ForkedChildStartsWithTheTurnFree) {
  Pipe pipe;
  const std::size_t prefill = fill(pipe);
  const RedirectedStderr redirect(pipe.write_end);
  std::atomic<bool> done = false;
  std::thread holder([&] {
    FakeInterpreter interpreter;
    EXPECT_EQ(write_diagnostic_line("parent", interpreter), LineEnd::Written);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // blocked, holding the turn
  // The child's own line, to a pipe of its own that it reads back.
  const int status = exit_status_of_fork([] {
    int ends[2];
    if (::pipe(ends) != 0) return 2;
    ::dup2(ends[1], STDERR_FILENO);
    PlainHooks hooks;
    if (write_diagnostic_line("child", hooks) != LineEnd::Written) return 3;
    char buffer[16];
    return ::read(ends[0], buffer, sizeof buffer) == 6 && std::string_view(buffer, 6) == "child\n" ? 0 : 4;
  });
  EXPECT_EQ(status, 0) << "-1: the child never finished its line";
  std::string received;
  drain(pipe, received, prefill + 7);
  join_within_deadline(holder, done, pipe, received, "parent");
  EXPECT_EQ(received, std::string(prefill, '.') + "parent\n");
}

// A handler that forks in the middle of its thread's line: in the child that
// line is still the forking thread's, so a line the child's handler writes is
// dropped as in the parent.
TEST(StderrWriter, ForkedChildOfAMidLineHandlerKeepsTheTurn) {
  const SignalHandlerInstalled installed;
  Pipe pipe;
  const std::size_t prefill = fill(pipe);
  const RedirectedStderr redirect(pipe.write_end);
  const std::string text(10000, 'x');
  std::atomic<int> child_status = -2;
  std::atomic<bool> done = false;
  std::thread writer([&] {
    FakeInterpreter interpreter(when_tripped([&] {
      child_status = exit_status_of_fork([] {
        int ends[2];
        if (::pipe(ends) != 0 || ::fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) return 2;
        ::dup2(ends[1], STDERR_FILENO);
        PlainHooks hooks;
        if (write_diagnostic_line("nested", hooks) != LineEnd::Written) return 3;
        char buffer[16];
        return ::read(ends[0], buffer, sizeof buffer) < 0 && errno == EAGAIN ? 0 : 4;
      });
      return true;
    }));
    EXPECT_EQ(write_diagnostic_line(text, interpreter), LineEnd::Written);
    done = true;
  });
  std::string received;
  drain(pipe, received, prefill);
  pollfd readable{.fd = pipe.read_end, .events = POLLIN, .revents = 0};
  EXPECT_EQ(::poll(&readable, 1, 3000), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::pthread_kill(writer.native_handle(), SIGUSR1);
  EXPECT_TRUE(within_deadline([&] { return child_status != -2; }));
  drain(pipe, received, prefill + text.size() + 1);
  join_within_deadline(writer, done, pipe, received, "the line");
  EXPECT_EQ(child_status, 0) << "4: the child wrote a line in the middle of its own";
  EXPECT_EQ(received, std::string(prefill, '.') + text + "\n");
}

// A writer that waits a second for the turn while the holder's line cannot drain wakes once a
// handler period (50 ms) to run the handlers, and burns next to no CPU: about 20 handler runs
// and well under a millisecond of its CPU time here; the bounds are five and a hundred times
// that. gtest-free, so that a forked child (where the condition is made anew) runs it too.
// Answers 0, or which bound it broke.
int waiting_for_a_second_is_cheap() {
  int ends[2];
  if (::pipe(ends) != 0) return 10;
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  const int flags = ::fcntl(ends[1], F_GETFL);
  ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
  std::size_t prefill = 0;
  for (ssize_t n = 0; (n = ::write(ends[1], ".", 1)) > 0;) prefill += static_cast<std::size_t>(n);
  ::fcntl(ends[1], F_SETFL, flags);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(ends[1], STDERR_FILENO);
  class Counting final : public InterpreterHooks {
   public:
    void detach() override {}
    void attach() override {}
    bool run_signal_handlers() override {
      ++runs;
      return true;
    }
    std::atomic<long> runs = 0;
  };
  Counting holder_hooks, waiter_hooks;
  std::thread holder([&] { (void)write_diagnostic_line("holder", holder_hooks); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // blocked mid-line, holding the turn
  std::atomic<long> cpu_ns = -1;
  std::thread waiter([&] {
    timespec start{}, end{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    (void)write_diagnostic_line("waiter", waiter_hooks);
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    cpu_ns = (end.tv_sec - start.tv_sec) * 1'000'000'000L + (end.tv_nsec - start.tv_nsec);
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  char buffer[4096];
  std::size_t received = 0;
  while (received < prefill + 14) {
    pollfd readable{.fd = ends[0], .events = POLLIN, .revents = 0};
    if (::poll(&readable, 1, 3000) != 1) break;
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n <= 0) break;
    received += static_cast<std::size_t>(n);
  }
  holder.join();
  waiter.join();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(ends[0]);
  ::close(ends[1]);
  if (received != prefill + 14) return 11;
  if (waiter_hooks.runs > 100) return 12;
  if (cpu_ns > 100'000'000) return 13;
  return 0;
}

TEST(StderrWriter, WaitingForTheTurnIsCheap) {
  EXPECT_EQ(waiting_for_a_second_is_cheap(), 0) << "12: the handlers ran over 100 times, 13: over 100 ms of CPU";
  // In a child the condition is made anew: it must wait on the same clock as the deadlines.
  // ThreadSanitizer cannot start threads in the child of a process with threads (its own
  // included), so that half runs in the other builds.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return;
#endif
#endif
  EXPECT_EQ(exit_status_of_fork(waiting_for_a_second_is_cheap), 0) << "-1: the child did not finish";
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
