// A public key and a signature as verification takes them, shared by the
// backends' entry points and the operations that make them from bytes.
#pragma once

#include <array>
#include <cstdint>

#include "ed25519/group/point.hpp"

namespace vorn::ed25519 {

// A signature's two halves exactly as received; s is range-checked by verify_ed25519.
struct Ed25519Sig {
  std::array<std::uint8_t, 32> R;
  std::array<std::uint8_t, 32> s;
};

// A public key: the bytes as received (these are hashed) and the point they decode to.
struct Ed25519Key {
  std::array<std::uint8_t, 32> encoded;
  Point point;
};

}  // namespace vorn::ed25519
