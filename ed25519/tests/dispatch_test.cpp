// The choice of backend: a pure function of the CPUID words, XCR0 and the
// request in VORN_DELTA_ED25519_BACKEND, then what this process made of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "ed25519/backends/backend.hpp"
#include "ed25519/backends/cpu_features.hpp"
#include "support.hpp"

namespace vorn::ed25519 {
// Names rather than numbers in the messages.
void PrintTo(Backend backend, std::ostream* out) { *out << backend_name(backend); }
void PrintTo(DecodeRoute route, std::ostream* out) {
  constexpr const char* names[] = {"portable", "radix 2^64", "IFMA lanes"};
  *out << names[static_cast<int>(route)];
}
void PrintTo(BackendRequest request, std::ostream* out) {
  constexpr const char* names[] = {"auto", "portable", "avx512-ifma", "x86-64-adx"};
  *out << names[static_cast<int>(request)];
}
}  // namespace vorn::ed25519

namespace vorn::ed25519::test {
namespace {

// The bits as Intel's manual (volume 1, 15.2-15.4) and AMD's CPUID reference give
// them, written out here rather than taken from cpu_features.hpp.
constexpr std::uint32_t OSXSAVE = 1u << 27;                               // leaf 1, ECX
constexpr std::uint32_t AVX512F = 1u << 16, AVX512IFMA = 1u << 21, AVX512VL = 1u << 31;  // leaf 7.0, EBX
constexpr std::uint32_t BMI2 = 1u << 8, ADX = 1u << 19;                                  // leaf 7.0, EBX
constexpr std::uint64_t XCR0_NEEDED = 0b1110'0110;  // SSE, AVX; opmask, ZMM_Hi256, Hi16_ZMM

constexpr std::uint32_t ALL = 0xffffffff;

// Only the bits the x86-64-adx backend needs.
CpuidWords only_bmi2_adx() {
  CpuidWords w;
  w.leaf7.ebx = BMI2 | ADX;
  return w;
}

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

struct Machine {
  const char* name;
  CpuidWords cpuid;
  std::uint64_t xcr0;
  bool runs_ifma;
  bool runs_adx;
  bool xgetbv_allowed;  // false: xgetbv would fault on this machine
};

// The order of preference, IFMA, x86-64-adx, portable, over what this build has.
Backend fastest_on_this_build(bool runs_ifma, bool runs_adx) {
  if (runs_ifma && backend_built(Backend::Ifma)) return Backend::Ifma;
  if (runs_adx && backend_built(Backend::Adx)) return Backend::Adx;
  return Backend::Portable;
}
Backend on_this_build(const Machine& m) { return fastest_on_this_build(m.runs_ifma, m.runs_adx); }

const std::vector<Machine>& machines() {
  static const std::vector<Machine> rows = [] {
    CpuidWords no_osxsave = all_set();
    no_osxsave.leaf1.ecx &= ~OSXSAVE;
    CpuidWords needed_but_osxsave = only_needed();
    needed_but_osxsave.leaf1.ecx = 0;
    CpuidWords adx_and_osxsave = only_bmi2_adx();
    adx_and_osxsave.leaf1.ecx = OSXSAVE;
    CpuidWords no_osxsave_no_bmi2 = no_osxsave;
    no_osxsave_no_bmi2.leaf7.ebx &= ~BMI2;
    CpuidWords ifma_and_bmi2 = only_needed();
    ifma_and_bmi2.leaf7.ebx |= BMI2;
    return std::vector<Machine>{
        {"IFMA's bits, and nothing else", only_needed(), XCR0_NEEDED, true, false, true},
        {"every bit set", all_set(), XCR0_ALL, true, true, true},
        {"AVX512IFMA clear", without_leaf7_ebx(AVX512IFMA), XCR0_ALL, false, true, true},
        {"AVX512VL clear", without_leaf7_ebx(AVX512VL), XCR0_ALL, false, true, true},
        {"AVX512F clear", without_leaf7_ebx(AVX512F), XCR0_ALL, false, true, true},
        {"no leaf 7", CpuidWords{only_needed().leaf1, {}}, XCR0_ALL, false, false, true},
        {"OSXSAVE clear", no_osxsave, XCR0_ALL, false, true, false},
        {"OSXSAVE clear, AVX-512 bits alone", needed_but_osxsave, XCR0_ALL, false, false, false},
        {"OSXSAVE and BMI2 clear", no_osxsave_no_bmi2, XCR0_ALL, false, false, false},
        {"XCR0 without SSE state", all_set(), xcr0_without(1), false, true, true},
        {"XCR0 without AVX state", all_set(), xcr0_without(2), false, true, true},
        {"XCR0 without opmask state", all_set(), xcr0_without(5), false, true, true},
        {"XCR0 without ZMM_Hi256 state", all_set(), xcr0_without(6), false, true, true},
        {"XCR0 without Hi16_ZMM state", all_set(), xcr0_without(7), false, true, true},
        {"XCR0 with AVX-512 state alone", all_set(), XCR0_NEEDED, true, true, true},
        // Intel client cores and AMD before Zen 4: BMI2 and ADX without AVX-512.
        {"BMI2 and ADX alone", only_bmi2_adx(), XCR0_ALL, false, true, false},
        {"BMI2 and ADX with OSXSAVE, no AVX-512", adx_and_osxsave, XCR0_NEEDED, false, true, true},
        {"BMI2 clear", without_leaf7_ebx(BMI2), XCR0_ALL, true, false, true},
        {"ADX clear", without_leaf7_ebx(ADX), XCR0_ALL, true, false, true},
        {"BMI2 and ADX clear, AVX-512 state missing", without_leaf7_ebx(BMI2 | ADX), xcr0_without(6), false, false,
         true},
        {"IFMA's bits and BMI2, no ADX", ifma_and_bmi2, XCR0_NEEDED, true, false, true},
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

TEST(Dispatch, EachBackendNeedsItsCpuidBitsAndState) {
  for (const Machine& m : machines()) {
    SCOPED_TRACE(m.name);
    Xcr0 xcr0{m.xcr0};
    EXPECT_EQ(runs_avx512_ifma(m.cpuid, xcr0.reader()), m.runs_ifma);
    EXPECT_EQ(runs_bmi2_adx(m.cpuid), m.runs_adx);
    EXPECT_EQ(choose_backend(m.cpuid, xcr0.reader(), BackendRequest::Auto), on_this_build(m));
    if (!m.xgetbv_allowed) {
      EXPECT_EQ(xcr0.calls, 0) << "xgetbv executed without OSXSAVE";
    }
  }
}

TEST(Dispatch, RequestNarrowsTheChoiceOnly) {
  for (const Machine& m : machines()) {
    SCOPED_TRACE(m.name);
    const Backend automatic = on_this_build(m);
    Xcr0 xcr0{m.xcr0};
    EXPECT_EQ(choose_backend(m.cpuid, xcr0.reader(), BackendRequest::Portable), Backend::Portable);
    EXPECT_EQ(xcr0.calls, 0) << "the portable request needs no XCR0";
    // x86-64-adx where it cannot run (or is not built) gives the portable backend, never IFMA.
    EXPECT_EQ(choose_backend(m.cpuid, xcr0.reader(), BackendRequest::Adx), fastest_on_this_build(false, m.runs_adx));
    EXPECT_EQ(xcr0.calls, 0) << "the x86-64-adx request needs no XCR0";
    // IFMA where it cannot run (or is not built) gives what auto gives.
    EXPECT_EQ(choose_backend(m.cpuid, xcr0.reader(), BackendRequest::Ifma), automatic);
    if (!m.xgetbv_allowed) {
      EXPECT_EQ(xcr0.calls, 0) << "xgetbv executed without OSXSAVE";
    }
  }
}

// The IFMA backend decodes on the radix-2^64 chains only where BMI2 and ADX
// run: a virtual machine may offer IFMA without them, and there MULX or ADCX
// would fault. The table has IFMA machines with both, with neither and with one.
TEST(Dispatch, IfmaDecodesOnRadix64OnlyWithBmi2AndAdx) {
  int with = 0, without = 0;
  for (const Machine& m : machines()) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(choose_decode_route(Backend::Portable, m.cpuid), DecodeRoute::Portable);
    if (m.runs_adx) {
      EXPECT_EQ(choose_decode_route(Backend::Adx, m.cpuid), DecodeRoute::Radix64);
    }
    if (!m.runs_ifma) continue;
    const bool chains = m.runs_adx && backend_built(Backend::Adx);
    EXPECT_EQ(choose_decode_route(Backend::Ifma, m.cpuid), chains ? DecodeRoute::Radix64 : DecodeRoute::IfmaLanes);
    (m.runs_adx ? with : without) += 1;
  }
  EXPECT_GE(with, 2);
  EXPECT_GE(without, 3);
}

TEST(Dispatch, VariableValues) {
  const std::vector<std::pair<const char*, BackendRequest>> rows = {
      {nullptr, BackendRequest::Auto},           {"", BackendRequest::Auto},
      {"auto", BackendRequest::Auto},            {"portable", BackendRequest::Portable},
      {"avx512-ifma", BackendRequest::Ifma},     {"avx512_ifma", BackendRequest::Auto},
      {"ifma", BackendRequest::Auto},            {"Portable", BackendRequest::Auto},
      {"portable ", BackendRequest::Auto},       {"portable\n", BackendRequest::Auto},
      {"x86-64-adx", BackendRequest::Adx},       {"x86_64_adx", BackendRequest::Auto},
      {"adx", BackendRequest::Auto},             {"X86-64-ADX", BackendRequest::Auto},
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
  EXPECT_EQ(backend_available(Backend::Adx), backend_built(Backend::Adx) && cpu_runs_bmi2_adx());
}

TEST(Dispatch, AvailabilityAskedForPortableFirst) {
  EXPECT_TRUE(backend_available(Backend::Portable));
  EXPECT_EQ(backend_available(Backend::Ifma), backend_built(Backend::Ifma) && cpu_runs_avx512_ifma());
  EXPECT_EQ(backend_available(Backend::Adx), backend_built(Backend::Adx) && cpu_runs_bmi2_adx());
}

TEST(Dispatch, AvailabilityAskedForAdxFirst) {
  const bool adx = backend_available(Backend::Adx);
  EXPECT_EQ(adx, backend_built(Backend::Adx) && cpu_runs_bmi2_adx());
  EXPECT_EQ(backend_available(Backend::Ifma), backend_built(Backend::Ifma) && cpu_runs_avx512_ifma());
}

// CTest runs this once more under each value of the variable (ed25519/CMakeLists.txt).
TEST(Dispatch, ProcessRunsWhatItsVariableAllows) {
  const char* value = std::getenv(BACKEND_VARIABLE);
  const std::string_view asked = value != nullptr ? value : "";
  const bool ifma = backend_available(Backend::Ifma), adx = backend_available(Backend::Adx);
  Backend expected = ifma ? Backend::Ifma : adx ? Backend::Adx : Backend::Portable;
  if (asked == "portable") expected = Backend::Portable;
  if (asked == "x86-64-adx") expected = adx ? Backend::Adx : Backend::Portable;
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

// ./dev test sets VORN_DELTA_REQUIRE_ADX=1 on a machine whose CPU flags list
// BMI2 and ADX: there the x86-64-adx backend must run, and be selected unless
// IFMA runs too or the variable asks for another.
TEST(Dispatch, MachineWithBmi2AdxRunsIt) {
  if (!adx_required()) GTEST_SKIP() << "VORN_DELTA_REQUIRE_ADX is not 1 (the CPU flags lack BMI2 or ADX)";
  ASSERT_TRUE(backend_built(Backend::Adx)) << "this build has no x86-64-adx backend" << ADX_REQUIRED_TEXT;
  EXPECT_TRUE(runs_bmi2_adx(read_cpuid())) << "CPUID as read here denies BMI2 or ADX" << ADX_REQUIRED_TEXT;
  EXPECT_TRUE(backend_available(Backend::Adx)) << why_unavailable(Backend::Adx) << ADX_REQUIRED_TEXT;
  EXPECT_EQ(choose_backend(read_cpuid(), read_xcr0, BackendRequest::Adx), Backend::Adx) << ADX_REQUIRED_TEXT;
  const BackendRequest request = parse_backend_request(std::getenv(BACKEND_VARIABLE));
  if (!backend_available(Backend::Ifma) && request != BackendRequest::Portable) {
    EXPECT_EQ(selected_backend(), Backend::Adx) << "the process selected the portable backend" << ADX_REQUIRED_TEXT;
  }
}

}  // namespace
}  // namespace vorn::ed25519::test
