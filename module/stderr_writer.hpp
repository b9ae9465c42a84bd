#pragma once
// Diagnostic lines on the process's standard error (descriptor 2), written
// with write(2) rather than through Python's sys.stderr.

#include <string_view>

namespace vorn::py {

// Writes `text` and a line feed to descriptor 2, holding a process-wide lock
// so that lines from this module never interleave. A closed descriptor (EBADF)
// drops the line silently; any other error throws InternalFailure with the
// message "failed printing to stderr: <description> (os error <number>)".
void write_diagnostic_line(std::string_view text);

}  // namespace vorn::py
