#include "module/stderr_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <format>
#include <mutex>
#include <string>
#include <system_error>

#include "module/internal_failure.hpp"

namespace vorn::py {
namespace {

std::mutex stderr_lock;

// Writes every byte of `bytes`, continuing after partial writes and retrying
// interrupted ones. Returns 0, or the errno of the write that failed.
int write_all(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A descriptor that accepts nothing would loop forever.
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

void write_diagnostic_line(std::string_view text) {
  // One write for the whole line, so a short line reaches a pipe in one piece
  // even next to writers outside this module.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  int error = 0;
  {
    const std::lock_guard guard(stderr_lock);
    error = write_all(line);
  }
  if (error == 0 || error == EBADF) return;
  throw InternalFailure(std::format("failed printing to stderr: {} (os error {})",
                                    std::system_category().message(error), error));
}

}  // namespace vorn::py
