#pragma once
// The failure that no caller inside module/ handles: a broken invariant or a
// diagnostic line that could not be written. The entry-point boundary turns it
// into the Python exception vorn_delta.InternalFailure.

#include <stdexcept>

namespace vorn::py {

class InternalFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vorn::py
