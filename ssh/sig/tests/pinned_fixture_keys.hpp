// Tables of the fixtures' Ed25519 keys (data/ed25519.pub, and OpenSSH's plain
// and security-key ones under data/openssh_sshsig/), made at build time as the
// module makes its pinned key's (CMakeLists.txt).
#pragma once

#include <cstddef>

#include "ed25519/group/pinned.hpp"

namespace vorn::ssh::testing {

extern const ed25519::PinnedKey* const PINNED_FIXTURE_KEYS[];
extern const std::size_t PINNED_FIXTURE_KEYS_COUNT;

}  // namespace vorn::ssh::testing
