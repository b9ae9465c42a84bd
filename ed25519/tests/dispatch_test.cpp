// The choice of backend: a pure function of the CPUID words, XCR0 and the
// request in VORN_DELTA_ED25519_BACKEND, then what this process made of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "ed25519/backend.hpp"
#include "ed25519/cpu_features.hpp"
#include "support.hpp"

namespace vorn::ed25519 {
// Names rather than numbers in the messages.
void PrintTo(Backend backend, std::ostream* out) { *out << backend_name(backend); }
void PrintTo(BackendRequest request, std::ostream* out) {
  *out << (request == BackendRequest::Auto ? "auto" : request == BackendRequest::Portable ? "portable" : "avx512-ifma");
}
}  // namespace vorn::ed25519

namespace vorn::ed25519::test {
namespace {

// The bits as Intel's manual (volume 1, 15.2-15.4) and AMD's CPUID reference give
// them, written out here rather than taken from cpu_features.hpp.
constexpr std::uint32_t OSXSAVE = 1u << 27;                               // leaf 1, ECX
constexpr std::uint32_t AVX512F = 1u << 16, AVX512IFMA = 1u << 21, AVX512VL = 1u << 31;  // leaf 7.0, EBX
constexpr std::uint64_t XCR0_NEEDED = 0b1110'0110;  // SSE, AVX; opmask, ZMM_Hi256, Hi16_ZMM

constexpr std::uint32_t ALL = 0xffffffff;

// Only the bits the IFMA backend needs: a check that reads another register or bit sees 0.
CpuidWords only_needed() {
  CpuidWords w;
  w.leaf1.ecx = OSXSAVE;
  w.leaf7.ebx = AVX512F | AVX512IFMA | AVX512VL;
  return w;
}

// Every bit of both leaves set: a check that reads another register or bit sees 1.
CpuidWords all_set() {
  const CpuidRegisters ones{ALL, ALL, ALL, ALL};
  return {ones, ones};
}

CpuidWords without_leaf7_ebx(std::uint32_t bit) {
  CpuidWords w = all_set();
  w.leaf7.ebx &= ~bit;
  return w;
}

constexpr std::uint64_t XCR0_ALL = ~std::uint64_t{0};
constexpr std::uint64_t xcr0_without(int bit) { return XCR0_ALL & ~(std::uint64_t{1} << bit); }

// The backend the choice gives on this build for one that includes IFMA.
Backend on_this_build(Backend with_ifma_built) {
  return backend_built(Backend::Ifma) ? with_ifma_built : Backend::Portable;
}

struct Machine {
  const char* name;
  CpuidWords cpuid;
  std::uint64_t xcr0;
  bool runs_ifma;
  bool xgetbv_allowed;  // false: xgetbv would fault on this machine
};

const std::vector<Machine>& machines() {
  static const std::vector<Machine> rows = [] {
    CpuidWords no_osxsave = all_set();
    no_osxsave.leaf1.ecx &= ~OSXSAVE;
    CpuidWords needed_but_osxsave = only_needed();
    needed_but_osxsave.leaf1.ecx = 0;
    return std::vector<Machine>{
        {"everything, and nothing else", only_needed(), XCR0_NEEDED, true, true},
        {"every bit set", all_set(), XCR0_ALL, true, true},
        {"AVX512IFMA clear", without_leaf7_ebx(AVX512IFMA), XCR0_ALL, false, true},
        {"AVX512VL clear", without_leaf7_ebx(AVX512VL), XCR0_ALL, false, true},
        {"AVX512F clear", without_leaf7_ebx(AVX512F), XCR0_ALL, false, true},
        {"no leaf 7", CpuidWords{only_needed().leaf1, {}}, XCR0_ALL, false, true},
        {"OSXSAVE clear", no_osxsave, XCR0_ALL, false, false},
        {"OSXSAVE clear, AVX-512 bits alone", needed_but_osxsave, XCR0_ALL, false, false},
        {"XCR0 without SSE state", all_set(), xcr0_without(1), false, true},
        {"XCR0 without AVX state", all_set(), xcr0_without(2), false, true},
        {"XCR0 without opmask state", all_set(), xcr0_without(5), false, true},
        {"XCR0 without ZMM_Hi256 state", all_set(), xcr0_without(6), false, true},
        {"XCR0 without Hi16_ZMM state", all_set(), xcr0_without(7), false, true},
        {"XCR0 with AVX-512 state alone", all_set(), XCR0_NEEDED, true, true},
    };
  }();
  return rows;
}

// Reads the row's XCR0 and counts the calls, as xgetbv would run.
struct Xcr0 {
  std::uint64_t value;
  int calls = 0;
  std::function<std::uint64_t()> reader() {
    return [this] {
      ++calls;
      return value;
    };
  }
};

TEST(Dispatch, IfmaNeedsTheCpuidBitsAndTheSavedState) {
  for (const Machine& m : machines()) {
    SCOPED_TRACE(m.name);
    Xcr0 xcr0{m.xcr0};
    EXPECT_EQ(runs_avx512_ifma(m.cpuid, xcr0.reader()), m.runs_ifma);
    const Backend expected = on_this_build(m.runs_ifma ? Backend::Ifma : Backend::Portable);
    EXPECT_EQ(choose_backend(m.cpuid, xcr0.reader(), BackendRequest::Auto), expected);
    if (!m.xgetbv_allowed) {
      EXPECT_EQ(xcr0.calls, 0) << "xgetbv executed without OSXSAVE";
    }
  }
}

TEST(Dispatch, RequestNarrowsTheChoiceOnly) {
  for (const Machine& m : machines()) {
    SCOPED_TRACE(m.name);
    const Backend automatic = on_this_build(m.runs_ifma ? Backend::Ifma : Backend::Portable);
    Xcr0 xcr0{m.xcr0};
    EXPECT_EQ(choose_backend(m.cpuid, xcr0.reader(), BackendRequest::Portable), Backend::Portable);
    EXPECT_EQ(xcr0.calls, 0) << "the portable request needs no XCR0";
    // IFMA where it cannot run (or is not built) gives the portable backend.
    EXPECT_EQ(choose_backend(m.cpuid, xcr0.reader(), BackendRequest::Ifma), automatic);
    if (!m.xgetbv_allowed) {
      EXPECT_EQ(xcr0.calls, 0) << "xgetbv executed without OSXSAVE";
    }
  }
}

TEST(Dispatch, VariableValues) {
  const std::vector<std::pair<const char*, BackendRequest>> rows = {
      {nullptr, BackendRequest::Auto},           {"", BackendRequest::Auto},
      {"auto", BackendRequest::Auto},            {"portable", BackendRequest::Portable},
      {"avx512-ifma", BackendRequest::Ifma},     {"avx512_ifma", BackendRequest::Auto},
      {"ifma", BackendRequest::Auto},            {"Portable", BackendRequest::Auto},
      {"portable ", BackendRequest::Auto},       {"portable\n", BackendRequest::Auto},
  };
  for (const auto& [value, request] : rows)
    EXPECT_EQ(parse_backend_request(value), request) << (value ? value : "(unset)");
}

// The processes that ctest runs each test in start with the question about one
// backend or the other: neither answer may leak into the other's.
TEST(Dispatch, AvailabilityAskedForIfmaFirst) {
  const bool ifma = backend_available(Backend::Ifma);
  EXPECT_TRUE(backend_available(Backend::Portable));
  EXPECT_EQ(ifma, backend_built(Backend::Ifma) && cpu_runs_avx512_ifma());
}

TEST(Dispatch, AvailabilityAskedForPortableFirst) {
  EXPECT_TRUE(backend_available(Backend::Portable));
  EXPECT_EQ(backend_available(Backend::Ifma), backend_built(Backend::Ifma) && cpu_runs_avx512_ifma());
}

// CTest runs this once more under each value of the variable (ed25519/CMakeLists.txt).
TEST(Dispatch, ProcessRunsWhatItsVariableAllows) {
  const char* value = std::getenv(BACKEND_VARIABLE);
  const Backend fastest = backend_available(Backend::Ifma) ? Backend::Ifma : Backend::Portable;
  const Backend expected = value != nullptr && std::string_view(value) == "portable" ? Backend::Portable : fastest;
  EXPECT_EQ(selected_backend(), expected) << BACKEND_VARIABLE << "=" << (value ? value : "(unset)");
  EXPECT_EQ(selected_backend(), expected) << "the choice changed within the process";
}

// ./dev test sets VORN_DELTA_REQUIRE_IFMA=1 on a machine whose CPU flags list
// AVX-512 F, VL and IFMA: there the module must run the IFMA backend.
TEST(Dispatch, MachineWithIfmaSelectsIt) {
  if (!ifma_required()) GTEST_SKIP() << "VORN_DELTA_REQUIRE_IFMA is not 1 (the CPU flags lack AVX-512 IFMA)";
  ASSERT_TRUE(backend_built(Backend::Ifma)) << "this build has no IFMA backend" << IFMA_REQUIRED_TEXT;
  EXPECT_TRUE(runs_avx512_ifma(read_cpuid(), read_xcr0))
      << "CPUID or XCR0 as read here deny AVX-512 IFMA" << IFMA_REQUIRED_TEXT;
  EXPECT_TRUE(backend_available(Backend::Ifma)) << why_unavailable(Backend::Ifma) << IFMA_REQUIRED_TEXT;
  EXPECT_EQ(choose_backend(read_cpuid(), read_xcr0, BackendRequest::Auto), Backend::Ifma) << IFMA_REQUIRED_TEXT;
  if (parse_backend_request(std::getenv(BACKEND_VARIABLE)) != BackendRequest::Portable) {
    EXPECT_EQ(selected_backend(), Backend::Ifma) << "the process selected the portable backend" << IFMA_REQUIRED_TEXT;
  }
}

}  // namespace
}  // namespace vorn::ed25519::test
