#include "module/stderr_writer.hpp"

#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>

#include "module/internal_failure.hpp"

namespace vorn::py {
namespace {

// The turn to write one line. The mutex is never held attached, nor across the
// signal handlers: they run attached and may call this module again, on this
// thread (a self-deadlock on a held mutex) or on another one. So the mutex
// guards only whose turn it is, and turns are waited for detached.
pthread_mutex_t turn_mutex = PTHREAD_MUTEX_INITIALIZER;
// Made by init_turn_free on the first take: a static initializer cannot choose
// the clock, and the waits must not stretch or end early when the wall clock is set.
pthread_cond_t turn_free;
clockid_t turn_clock = CLOCK_REALTIME;
bool turn_taken = false;
pthread_t turn_owner{};
// Read and written only by the turn's owner: a raising handler cut the last
// line and its line feed could not be written then, so the next line starts
// with one.
bool line_open = false;

// How long a thread waits for the turn between runs of the signal handlers:
// Ctrl-C must not wait for another thread's line, which may never drain.
constexpr long HANDLER_PERIOD_NS = 50'000'000;

// Waits time out on the monotonic clock where the condition can take it (all
// POSIX systems with that clock), on the wall clock otherwise.
void init_turn_free() noexcept {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  turn_clock = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 ? CLOCK_MONOTONIC
                                                                            : CLOCK_REALTIME;
  pthread_cond_init(&turn_free, &attributes);
  pthread_condattr_destroy(&attributes);
}

// Around fork the mutex is held, so that the child never inherits it locked
// in the middle of a hand-over.
void lock_before_fork() noexcept { pthread_mutex_lock(&turn_mutex); }
void unlock_after_fork() noexcept { pthread_mutex_unlock(&turn_mutex); }
// The child has only the forking thread. A turn held by any other thread would
// never be given back there, and the condition may count waiters that do not
// exist, so both primitives are made anew. A turn the forking thread holds (a
// handler that forks mid-line) stays its own: that line is still being written.
void reset_in_child() noexcept {
  pthread_mutex_init(&turn_mutex, nullptr);
  init_turn_free();
  if (turn_taken && pthread_equal(turn_owner, pthread_self()) == 0) turn_taken = false;
}

// Runs the handlers attached, then detaches again.
bool handlers_let_us_go_on(InterpreterHooks& hooks) {
  hooks.attach();
  const bool go_on = hooks.run_signal_handlers();
  hooks.detach();
  return go_on;
}

enum class Taken {
  Yes,
  OwnLineOpen,  // a handler run in the middle of this thread's own line
  Interrupted,  // a handler raised while waiting; the turn was not taken
};

class LineTurn {
 public:
  explicit LineTurn(InterpreterHooks& hooks) : hooks_(hooks) {}
  LineTurn(const LineTurn&) = delete;
  LineTurn& operator=(const LineTurn&) = delete;
  ~LineTurn() {
    if (owned_) give_back();
  }

  // Detached.
  Taken take() {
    static const bool ready = [] {
      init_turn_free();
      return pthread_atfork(lock_before_fork, unlock_after_fork, reset_in_child) == 0;
    }();
    (void)ready;
    pthread_mutex_lock(&turn_mutex);
    // Waiting would never end and writing would split the line: dropped.
    if (turn_taken && pthread_equal(turn_owner, pthread_self()) != 0) {
      pthread_mutex_unlock(&turn_mutex);
      return Taken::OwnLineOpen;
    }
    while (turn_taken) {
      timespec until{};
      clock_gettime(turn_clock, &until);
      until.tv_nsec += HANDLER_PERIOD_NS;
      if (until.tv_nsec >= 1'000'000'000) {
        until.tv_nsec -= 1'000'000'000;
        ++until.tv_sec;
      }
      if (pthread_cond_timedwait(&turn_free, &turn_mutex, &until) != ETIMEDOUT ||
          !turn_taken) {
        continue;
      }
      pthread_mutex_unlock(&turn_mutex);
      const bool go_on = handlers_let_us_go_on(hooks_);
      pthread_mutex_lock(&turn_mutex);
      if (!go_on) {
        pthread_mutex_unlock(&turn_mutex);
        return Taken::Interrupted;
      }
    }
    turn_taken = true;
    turn_owner = pthread_self();
    pthread_mutex_unlock(&turn_mutex);
    owned_ = true;
    return Taken::Yes;
  }

  // Before any byte of the line is out: the handlers may wait for a thread
  // that waits for this turn (a handler that joins a worker), so the turn is
  // given up while they run and taken again after.
  bool handlers_let_us_go_on_without_turn() {
    give_back();
    if (!handlers_let_us_go_on(hooks_)) return false;
    return take() == Taken::Yes;
  }

 private:
  void give_back() {
    pthread_mutex_lock(&turn_mutex);
    turn_taken = false;
    pthread_mutex_unlock(&turn_mutex);
    pthread_cond_signal(&turn_free);
    owned_ = false;
  }

  InterpreterHooks& hooks_;
  bool owned_ = false;
};

// Detached for its lifetime, so that no way out, a throw included, leaves the
// caller without its interpreter.
class Detached {
 public:
  explicit Detached(InterpreterHooks& hooks) : hooks_(hooks) { hooks_.detach(); }
  Detached(const Detached&) = delete;
  Detached& operator=(const Detached&) = delete;
  ~Detached() { hooks_.attach(); }

 private:
  InterpreterHooks& hooks_;
};

struct Outcome {
  int error = 0;  // errno of the failure, or 0
  bool interrupted = false;
};

// A line cut by a raising handler gets its line feed now if descriptor 2 takes
// it without waiting (the caller asked to stop); if not, the next line brings it.
void end_cut_line() {
  pollfd descriptor{.fd = STDERR_FILENO, .events = POLLOUT, .revents = 0};
  line_open = !(::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLOUT) != 0 &&
                ::write(STDERR_FILENO, "\n", 1) == 1);
}

// Writes the line in `owed_and_line`, detached, holding `turn`, with the line
// feed before it while one is owed, in the same write.
// Only EINTR, a short write (which a signal may have cut) and EAGAIN stop it
// short of the end or of a failure.
Outcome write_line(std::string_view owed_and_line, LineTurn& turn, InterpreterHooks& hooks) {
  const std::size_t line_size = owed_and_line.size() - 1;
  std::string_view bytes;
  // Nothing is out yet: the turn may have changed hands since the last choice.
  const auto choose = [&] { bytes = owed_and_line.substr(line_open ? 0 : 1); };
  const auto nothing_written = [&] { return bytes.size() == line_size + (line_open ? 1 : 0); };
  // Handlers after EINTR: without the turn while nothing is out.
  const auto interrupted_go_on = [&] {
    if (!nothing_written()) return handlers_let_us_go_on(hooks);
    if (!turn.handlers_let_us_go_on_without_turn()) return false;
    choose();
    return true;
  };
  const auto cut = [&]() -> Outcome {
    if (bytes.size() < line_size) end_cut_line();
    return {.interrupted = true};
  };
  choose();
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      if (bytes.size() <= line_size) line_open = false;
      if (!bytes.empty() && !handlers_let_us_go_on(hooks)) return cut();
      continue;
    }
    // A descriptor that accepts nothing would loop forever.
    if (written == 0) return {.error = EIO};
    if (errno == EINTR) {
      if (!interrupted_go_on()) return cut();
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {.error = errno};
    // Non-blocking and full: wait until it takes bytes.
    pollfd descriptor{.fd = STDERR_FILENO, .events = POLLOUT, .revents = 0};
    if (::poll(&descriptor, 1, -1) < 0) {
      if (errno != EINTR) return {.error = errno};
      if (!interrupted_go_on()) return cut();
    }
  }
  return {};
}

Outcome write_in_turn(std::string_view owed_and_line, InterpreterHooks& hooks) {
  LineTurn turn(hooks);
  switch (turn.take()) {
    case Taken::Yes: return write_line(owed_and_line, turn, hooks);
    case Taken::OwnLineOpen: return {};
    case Taken::Interrupted: return {.interrupted = true};
  }
  return {};
}

}  // namespace

LineEnd write_diagnostic_line(std::string_view text, InterpreterHooks& hooks) {
  // One write for the whole line, so a short line reaches a pipe in one piece
  // even next to writers outside this module; the leading line feed goes out
  // only when a cut line left one owed.
  std::string owed_and_line;
  owed_and_line.reserve(text.size() + 2);
  owed_and_line.push_back('\n');
  owed_and_line.append(text).push_back('\n');
  Outcome outcome;
  {
    const Detached detached(hooks);
    outcome = write_in_turn(owed_and_line, hooks);
  }
  if (outcome.interrupted) return LineEnd::Interrupted;
  if (outcome.error == 0 || outcome.error == EBADF) return LineEnd::Written;
  throw InternalFailure("failed printing to stderr: " + std::system_category().message(outcome.error) +
                        " (os error " + std::to_string(outcome.error) + ")");
}

}  // namespace vorn::py
