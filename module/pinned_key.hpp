#pragma once
// The tables of the pinned key, made at build time where the key text is an
// Ed25519 key line whose bytes decode: PINNED_KEYS[0] is null otherwise. Data
// in the shared object, nothing made at import or kept between calls.

#include <cstddef>

#include "ed25519/group/pinned.hpp"

namespace vorn::py {

extern const ed25519::PinnedKey* const PINNED_KEYS[];
extern const std::size_t PINNED_KEYS_COUNT;

}  // namespace vorn::py
