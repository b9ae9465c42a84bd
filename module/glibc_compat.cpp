// Built into the module only with VORN_DELTA_GLIBC_COMPAT (./dev wheel). GCC 12's static
// libstdc++ and unwinder, as Debian 12 builds them against glibc 2.36, call two functions that
// glibc added after 2.34; these definitions take their place, so that the module loads on
// glibc 2.34 (manylinux_2_34) too. Nothing else in the module calls them.
#include <dlfcn.h>
#include <link.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Search {
  std::uintptr_t address;
  dl_find_object* result;
  bool found;
};

// The loaded object whose segments hold the address: its bounds and its unwind table.
int visit(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  const ElfW(Phdr)* eh_frame = nullptr;
  bool inside = false;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD) {
      const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
      const std::uintptr_t end = start + segment.p_memsz;
      if (start < low) low = start;
      if (end > high) high = end;
      if (search->address >= start && search->address < end) inside = true;
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      eh_frame = &segment;
    }
  }
  if (!inside) return 0;
  std::memset(search->result, 0, sizeof *search->result);
  search->result->dlfo_map_start = reinterpret_cast<void*>(low);
  search->result->dlfo_map_end = reinterpret_cast<void*>(high);
  if (eh_frame != nullptr) {
    search->result->dlfo_eh_frame = reinterpret_cast<void*>(info->dlpi_addr + eh_frame->p_vaddr);
  }
  search->found = true;
  return 1;
}

}  // namespace

extern "C" {

// glibc 2.35's lookup, which the unwinder uses to find the unwind table of a frame; the same
// answer from dl_iterate_phdr, which the unwinder used before.
int _dl_find_object(void* address, dl_find_object* result) noexcept {
  Search search{reinterpret_cast<std::uintptr_t>(address), result, false};
  dl_iterate_phdr(visit, &search);
  return search.found ? 0 : -1;
}

// glibc 2.36's generator, reached from std::random_device, which the module does not use: the
// kernel's generator, and like glibc's a stop rather than a weak value when it has none.
std::uint32_t arc4random() noexcept {
  std::uint32_t value;
  for (;;) {
    const ssize_t got = getrandom(&value, sizeof value, 0);
    if (got == static_cast<ssize_t>(sizeof value)) return value;
    if (got < 0 && errno != EINTR) std::abort();
  }
}

}  // extern "C"
