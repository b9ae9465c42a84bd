#pragma once
// Diagnostic lines on the process's standard error (descriptor 2), written
// with write(2) rather than through Python's sys.stderr.

#include <string_view>

namespace vorn::py {

// What the writer does with the caller's interpreter while a line may block:
// module/ passes the interpreter's own, tests pass their own.
class InterpreterHooks {
 public:
  // Lets go of the interpreter; called before waiting for the turn to write.
  virtual void detach() = 0;
  // Takes the interpreter back.
  virtual void attach() = 0;
  // Runs pending signal handlers, attached. False when one raised: its
  // exception is then pending.
  [[nodiscard]] virtual bool run_signal_handlers() = 0;

 protected:
  InterpreterHooks() = default;
  InterpreterHooks(const InterpreterHooks&) = default;
  InterpreterHooks& operator=(const InterpreterHooks&) = default;
  ~InterpreterHooks() = default;
};

enum class LineEnd {
  Written,      // or dropped: descriptor 2 is closed
  Interrupted,  // a signal handler raised; the rest of the line is not written
};

// Writes `text` and a line feed to descriptor 2; lines from this module never
// interleave, and one cut by a raising handler is ended with a line feed (now
// if descriptor 2 takes it without waiting, else before the next line). Called
// attached, returns attached; everything between runs detached, except signal
// handlers: while waiting for another thread's line (every 50 ms, and a raise
// ends the call without writing), and after an interrupted or short write (with
// the turn given up while no byte of the line is out, kept otherwise: a line
// the handlers write is then dropped). Waits for a full non-blocking descriptor
// with poll. A forked child starts with the turn free unless the forking
// thread held it (a handler that forks mid-line). A closed descriptor
// (EBADF) drops the line silently; any other error throws InternalFailure with
// the message "failed printing to stderr: <description> (os error <number>)".
[[nodiscard]] LineEnd write_diagnostic_line(std::string_view text, InterpreterHooks& hooks);

}  // namespace vorn::py
