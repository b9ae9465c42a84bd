#include "module/stderr_writer.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <format>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "module/internal_failure.hpp"

namespace vorn::py {
namespace {

// The turn to write one line. The mutex is never held across the signal
// handlers run mid-line: they run attached and may call this module again,
// on this thread (a self-deadlock on a held mutex) or on another one. So the
// mutex guards only whose turn it is, and turns are waited for detached.
std::mutex turn_mutex;
std::condition_variable turn_free;
bool turn_taken = false;
std::thread::id turn_owner;

class LineTurn {
 public:
  LineTurn() {
    std::unique_lock lock(turn_mutex);
    // A handler run in the middle of this thread's own line: waiting would
    // never end and writing would split the line, so its line is dropped.
    if (turn_taken && turn_owner == std::this_thread::get_id()) return;
    turn_free.wait(lock, [] { return !turn_taken; });
    turn_taken = true;
    turn_owner = std::this_thread::get_id();
    owned_ = true;
  }
  LineTurn(const LineTurn&) = delete;
  LineTurn& operator=(const LineTurn&) = delete;
  ~LineTurn() {
    if (!owned_) return;
    {
      const std::lock_guard lock(turn_mutex);
      turn_taken = false;
    }
    turn_free.notify_one();
  }
  [[nodiscard]] bool owned() const { return owned_; }

 private:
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

// Runs the handlers attached, then detaches again.
bool handlers_let_us_go_on(InterpreterHooks& hooks) {
  hooks.attach();
  const bool go_on = hooks.run_signal_handlers();
  hooks.detach();
  return go_on;
}

struct Outcome {
  int error = 0;  // errno of the failure, or 0
  bool interrupted = false;
};

// Writes every byte of `bytes`, detached. Only EINTR, a short write (which a
// signal may have cut) and EAGAIN stop it short of the end or of a failure.
Outcome write_all(std::string_view bytes, InterpreterHooks& hooks) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      if (!bytes.empty() && !handlers_let_us_go_on(hooks)) return {.interrupted = true};
      continue;
    }
    // A descriptor that accepts nothing would loop forever.
    if (written == 0) return {.error = EIO};
    if (errno == EINTR) {
      if (!handlers_let_us_go_on(hooks)) return {.interrupted = true};
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {.error = errno};
    // Non-blocking and full: wait until it takes bytes.
    pollfd descriptor{.fd = STDERR_FILENO, .events = POLLOUT, .revents = 0};
    if (::poll(&descriptor, 1, -1) < 0) {
      if (errno != EINTR) return {.error = errno};
      if (!handlers_let_us_go_on(hooks)) return {.interrupted = true};
    }
  }
  return {};
}

}  // namespace

LineEnd write_diagnostic_line(std::string_view text, InterpreterHooks& hooks) {
  // One write for the whole line, so a short line reaches a pipe in one piece
  // even next to writers outside this module.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  Outcome outcome;
  {
    const Detached detached(hooks);
    const LineTurn turn;
    if (turn.owned()) outcome = write_all(line, hooks);
  }
  if (outcome.interrupted) return LineEnd::Interrupted;
  if (outcome.error == 0 || outcome.error == EBADF) return LineEnd::Written;
  throw InternalFailure(std::format("failed printing to stderr: {} (os error {})",
                                    std::system_category().message(outcome.error), outcome.error));
}

}  // namespace vorn::py
