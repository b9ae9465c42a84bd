// Ed25519 verification time: ours on each backend (decoded key, and decode +
// verify from bytes), lib25519, libsodium and OpenSSL on one signature, in
// interleaved rounds so that every ratio comes from the same run.
//   ./dev exec build/ed25519/ed25519_bench [--rounds N] [--sample-ms T] [--message-bytes M] [--clock cpu|tsc]
// Cycles: by default the thread's CPU time times the TSC rate (rdtsc against
// CLOCK_MONOTONIC over the run), so time spent waiting for a core on a loaded
// machine is not counted; --clock tsc counts raw rdtsc ticks instead. Either
// way these are reference cycles at the TSC rate: with boost, core cycles differ.
// SHA-512's own functions, as the verify uses them (ed25519.cpp).
#define OPENSSL_SUPPRESS_DEPRECATED

#include <lib25519.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sodium.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ed25519/backends/backend.hpp"
#include "ed25519/ed25519.hpp"
#include "ed25519/group/base_table.hpp"
#include "ed25519/group/point.hpp"
#include "ed25519/group/scalarmult.hpp"
#include "ed25519/scalar/split.hpp"
#ifdef VORN_ED25519_IFMA
#include "ed25519/backends/ifma.hpp"
#endif

namespace vorn::ed25519 {
// The bench key's tables (CMakeLists.txt), as gen/pinned_tables.py makes them.
extern const PinnedKey* const BENCH_PINNED_KEYS[];
extern const std::size_t BENCH_PINNED_KEYS_COUNT;
}  // namespace vorn::ed25519

namespace {

using namespace vorn::ed25519;

struct Fixture {
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> signature{};
  std::vector<unsigned char> message;
  std::vector<unsigned char> signed_message;  // signature || message, as lib25519 takes it
  std::vector<unsigned char> opened;
  EVP_PKEY* openssl_key = nullptr;

  explicit Fixture(std::size_t message_bytes) : message(message_bytes) {
    if (sodium_init() < 0) std::abort();
    std::array<unsigned char, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(17 * i + 3);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<unsigned char>(i);
    std::array<unsigned char, 64> secret{};
    crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data());
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data());
    signed_message.assign(signature.begin(), signature.end());
    signed_message.insert(signed_message.end(), message.begin(), message.end());
    opened.resize(signed_message.size());
    openssl_key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
    if (openssl_key == nullptr) std::abort();
  }
};

struct Route {
  std::string name;
  std::function<bool()> verify;
};

std::vector<Route> routes(Fixture& f) {
  std::vector<Route> out;
  for (const Backend backend : ALL_BACKENDS) {
    if (!backend_available(backend)) continue;
    const std::string name(backend_name(backend));
    // Key and signature decoded once, as a caller holding a decoded key would.
    const auto decoded_key = decode_ed25519_key(f.public_key);
    const auto decoded_sig = decode_ed25519_signature(f.signature);
    if (!decoded_key || !decoded_sig) std::abort();
    out.push_back({"ours " + name + ", decoded key", [&f, backend, key = *decoded_key, sig = *decoded_sig] {
                     return verify_ed25519_on(backend, key, f.message, sig);
                   }});
    // Everything from raw bytes, as the library calls below work.
    // The signature checks' route: the key decoded beside R.
    out.push_back({"ours " + name + ", decode + verify", [&f, backend] {
                     const auto sig = decode_ed25519_signature(f.signature);
                     return sig && verify_ed25519_encoded_on(backend, f.public_key, f.message, *sig);
                   }});
  }
  // The same key with its tables built in, as the module has them for the key it pins.
  for (const Backend backend : ALL_BACKENDS) {
    if (!backend_available(backend)) continue;
    const PinnedKey* pinned = BENCH_PINNED_KEYS[0];
    if (pinned->encoded != f.public_key) std::abort();
    out.push_back({"ours " + std::string(backend_name(backend)) + ", pinned key, decode + verify",
                   [&f, backend, pinned] {
                     const auto sig = decode_ed25519_signature(f.signature);
                     return sig && verify_ed25519_encoded_on(backend, f.public_key, f.message, *sig, nullptr, pinned);
                   }});
  }
  // Where the time goes, stage by stage on the same signature: the shared
  // stages once, then those that run on each backend's field.
  {
    const auto sig = *decode_ed25519_signature(f.signature);
    const Point a = *ge_decode(f.public_key);
    const Point r = *ge_decode(sig.R);
    std::array<std::uint8_t, 64> digest{};
    unsigned int length = 0;
    EVP_Digest(f.signed_message.data(), 32, digest.data(), &length, EVP_sha512(), nullptr);  // any 64 bytes
    const ScalarBytes k = sc_reduce512(digest);
    const ScalarSplit split = split_scalar(k);
    if (!split_is_sound(k, split)) std::abort();
    // Hashed as the verify hashes: SHA-512's own functions where libcrypto has
    // them, R, A and the message fed in turn.
    out.push_back({"  stage: challenge hash + reduce", [&f, sig] {
                     std::array<std::uint8_t, 64> d{};
#ifndef OPENSSL_NO_DEPRECATED_3_0
                     SHA512_CTX context;
                     SHA512_Init(&context);
                     SHA512_Update(&context, sig.R.data(), sig.R.size());
                     SHA512_Update(&context, f.public_key.data(), f.public_key.size());
                     SHA512_Update(&context, f.message.data(), f.message.size());
                     SHA512_Final(d.data(), &context);
#else
                     static EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
                     static EVP_MD_CTX* const context = EVP_MD_CTX_new();
                     unsigned int n = 0;
                     EVP_DigestInit_ex2(context, sha512, nullptr);
                     EVP_DigestUpdate(context, sig.R.data(), sig.R.size());
                     EVP_DigestUpdate(context, f.public_key.data(), f.public_key.size());
                     EVP_DigestUpdate(context, f.message.data(), f.message.size());
                     EVP_DigestFinal_ex(context, d.data(), &n);
#endif
                     return sc_reduce512(d)[31] < 0x20;
                   }});
    out.push_back({"  stage: split k alone", [k] { return split_scalar(k).c1[0] & 1; }});
    out.push_back({"  stage: split k, c1 s mod L, guard", [k] {
                     const ScalarSplit sp = split_scalar(k);
                     return split_is_sound(k, sp) && split_scale(sp, k)[31] < 0x20;
                   }});
    out.push_back({"  stage: c1 s mod L, signed digits (4)", [split, sig] {
                     const ScalarWords scaled = sc_words(split_scale(split, sig.s));
                     const SplitDigits d = split_digits_on(Backend::Portable, split, scaled);
                     return d.a[0] + d.r[1] + d.lo[2] + d.hi[3] < 100;
                   }});
    const ScalarWords ss = sc_words(split_scale(split, sig.s));
    for (const Backend backend : {Backend::Portable, Backend::Adx}) {
      if (!backend_available(backend)) continue;
      const std::string on = std::string(", ") + (backend == Backend::Portable ? "portable" : "adx");
      out.push_back({"  stage: square roots of A and R" + on, [&f, sig, backend] {
                       return ge_decode_two_on(backend, f.public_key, sig.R)[0].has_value();
                     }});
      const SplitDigits d = split_digits_on(backend, split, ss);
      out.push_back({"  stage: half-length loop + compare" + on, [a, r, d, backend] {
                       return !split_sum_is_neutral_on(backend, d.a, a, d.r, r, d.lo, d.hi);
                     }});
      // What the half-length loop replaces: [k](-A) + [s]B over 253 bits.
      out.push_back({"  stage: full-length loop, for scale" + on, [a, k, sig, backend] {
                       return double_scalarmult_on(backend, k, ge_neg(a), sig.s).Z.v[0] != 0;
                     }});
    }
    // The same stages on the IFMA backend, and the steps of its loop alone:
    // as many doublings and additions, each fed the one before, as the loop
    // runs on a typical signature (129 doublings, about 47 additions).
    if (backend_available(Backend::Ifma)) {
      out.push_back({"  ifma stage: square roots of A and R", [&f, sig] {
                       return ge_decode_two_on(Backend::Ifma, f.public_key, sig.R)[0].has_value();
                     }});
      // What the stage above takes where the CPU has no BMI2 and ADX.
      out.push_back({"  ifma stage: square roots in vector lanes", [&f, sig] {
                       return ge_decode_two_in_lanes(f.public_key, sig.R)[0].has_value();
                     }});
      out.push_back({"  ifma stage: c1 s mod L, digits on slots", [split, sig] {
                       const ScalarWords scaled = sc_words(split_scale(split, sig.s));
                       const SplitDigits d = split_digits_on(Backend::Ifma, split, scaled);
                       return d.a[0] + d.r[1] + d.lo[2] + d.hi[3] < 100;
                     }});
      const SplitDigits d = split_digits_on(Backend::Ifma, split, ss);
      out.push_back({"  ifma stage: half-length loop + compare", [a, r, d] {
                       return !split_sum_is_neutral_on(Backend::Ifma, d.a, a, d.r, r, d.lo, d.hi);
                     }});
#ifdef VORN_ED25519_IFMA
      ifma::PointLimbs pl{}, rl{};
      const Fe* coordinates[2][4] = {{&a.X, &a.Y, &a.Z, &a.T}, {&r.X, &r.Y, &r.Z, &r.T}};
      for (int c = 0; c < 4; ++c)
        for (int l = 0; l < 5; ++l) {
          pl[c][l] = coordinates[0][c]->v[l];
          rl[c][l] = coordinates[1][c]->v[l];
        }
      const auto nonzero = [](const ifma::PointLimbs& p) {
        return (p[2][0] | p[2][1] | p[2][2] | p[2][3] | p[2][4]) != 0;
      };
      out.push_back({"  ifma stage: 128 doublings", [pl, nonzero] {
                       ifma::PointLimbs o{};
                       ifma::chained_doublings(pl, 128, o);
                       return nonzero(o);
                     }});
      out.push_back({"  ifma stage: 47 additions", [pl, rl, nonzero] {
                       ifma::PointLimbs o{};
                       ifma::chained_additions(pl, rl, 47, o);
                       return nonzero(o);
                     }});
#endif
    }
  }
  out.push_back({"lib25519", [&f] {
                   long long length = 0;
                   return lib25519_sign_open(f.opened.data(), &length, f.signed_message.data(),
                                             static_cast<long long>(f.signed_message.size()),
                                             f.public_key.data()) == 0;
                 }});
  out.push_back({"libsodium", [&f] {
                   return crypto_sign_verify_detached(f.signature.data(), f.message.data(), f.message.size(),
                                                      f.public_key.data()) == 0;
                 }});
  out.push_back({"OpenSSL EVP", [&f] {
                   EVP_MD_CTX* ctx = EVP_MD_CTX_new();
                   const bool ok = ctx != nullptr &&
                                   EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, f.openssl_key) == 1 &&
                                   EVP_DigestVerify(ctx, f.signature.data(), f.signature.size(), f.message.data(),
                                                    f.message.size()) == 1;
                   EVP_MD_CTX_free(ctx);
                   return ok;
                 }});
  return out;
}

double now_ns() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

double thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

#if defined(__x86_64__)
constexpr const char* TICKS = "TSC ticks (rdtsc)";
std::uint64_t ticks() {
  _mm_lfence();  // no earlier instruction still in flight when the counter is read
  const std::uint64_t t = __rdtsc();
  _mm_lfence();
  return t;
}
#elif defined(__i386__)
// i686 has rdtsc but not lfence (SSE2), which its baseline leaves out: a read
// may overlap the last instructions timed, a few ticks in tens of thousands.
constexpr const char* TICKS = "TSC ticks (rdtsc)";
std::uint64_t ticks() { return __rdtsc(); }
#else
constexpr const char* TICKS = "nanoseconds (no TSC on this target)";
std::uint64_t ticks() { return static_cast<std::uint64_t>(now_ns()); }
#endif

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Samples {  // per verify, one per round
  std::vector<double> ticks, cpu_ns;
};

void print_load(const char* when) {
  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 31;
  double sample_ms = 10;
  std::size_t message_bytes = 64;
  bool raw_ticks = false;
  auto usage = [&] {
    std::fprintf(stderr, "usage: %s [--rounds N] [--sample-ms T] [--message-bytes M] [--clock cpu|tsc]\n", argv[0]);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 == argc) return usage();
    const char* value = argv[++i];
    if (arg == "--rounds")
      rounds = std::max(1, std::atoi(value));
    else if (arg == "--sample-ms")
      sample_ms = std::max(0.1, std::atof(value));
    else if (arg == "--message-bytes")
      message_bytes = static_cast<std::size_t>(std::atoll(value));
    else if (arg == "--clock" && (std::string_view(value) == "cpu" || std::string_view(value) == "tsc"))
      raw_ticks = std::string_view(value) == "tsc";
    else
      return usage();
  }

  Fixture fixture(message_bytes);
  const std::vector<Route> all = routes(fixture);
  for (const Route& r : all)
    if (!r.verify()) {
      std::fprintf(stderr, "%s: the signature did not verify\n", r.name.c_str());
      return 1;
    }
  std::printf("Ed25519 verify, %zu-byte message; this process would select the %s backend", message_bytes,
              std::string(backend_name(selected_backend())).c_str());
  for (const Backend backend : ALL_BACKENDS)
    if (!backend_available(backend)) std::printf(" (%s not available here)", std::string(backend_name(backend)).c_str());
  std::printf("; the portable field is radix %s", FE_IS_RADIX_25_5 ? "2^25.5" : "2^51");
  std::printf("\nlib25519 %s (%s), libsodium %s, %s\n", lib25519_version, lib25519_sign_implementation(),
              sodium_version_string(), OpenSSL_version(OPENSSL_VERSION));
  print_load("before");

  // Iterations per sample from a short calibration, so each sample takes about sample_ms.
  std::vector<long> iterations;
  for (const Route& r : all) {
    const double start = now_ns();
    long n = 0;
    while (now_ns() - start < 2e6) {
      r.verify();
      ++n;
    }
    iterations.push_back(std::max(1L, static_cast<long>(static_cast<double>(n) * sample_ms / 2)));
  }

  std::vector<Samples> samples(all.size());
  const double run_start_ns = now_ns();
  const std::uint64_t run_start_ticks = ticks();
  volatile bool sink = false;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < all.size(); ++k) {  // order rotated each round
      const std::size_t i = (k + static_cast<std::size_t>(round)) % all.size();
      bool all_true = true;
      const double t0 = thread_cpu_ns();
      const std::uint64_t c0 = ticks();
      for (long n = 0; n < iterations[i]; ++n) all_true &= all[i].verify();
      const std::uint64_t c1 = ticks();
      const double t1 = thread_cpu_ns();
      sink = all_true;
      samples[i].ticks.push_back(static_cast<double>(c1 - c0) / static_cast<double>(iterations[i]));
      samples[i].cpu_ns.push_back((t1 - t0) / static_cast<double>(iterations[i]));
    }
  }
  (void)sink;
  const double tsc_ghz = static_cast<double>(ticks() - run_start_ticks) / (now_ns() - run_start_ns);
  print_load("after");

  auto find = [&](std::string_view name) {
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].name == name) return i;
    std::abort();
  };
  const std::size_t sodium = find("libsodium"), lib25519 = find("lib25519");
  auto cycles = [&](std::size_t route, std::size_t round) {
    return raw_ticks ? samples[route].ticks[round] : samples[route].cpu_ns[round] * tsc_ghz;
  };
  // Per-round ratio, then the median: load that comes and goes falls on both routes of a round.
  auto ratio = [&](std::size_t a, std::size_t b) {
    std::vector<double> r;
    for (std::size_t j = 0; j < static_cast<std::size_t>(rounds); ++j) r.push_back(cycles(a, j) / cycles(b, j));
    return median(r);
  };
  std::printf("\n%d interleaved rounds, medians. cycles = ", rounds);
  if (raw_ticks)
    std::printf("%s, elapsed (--clock tsc)\n", TICKS);
  else
    std::printf("thread CPU time x the TSC rate, %.3f GHz measured over the run (--clock tsc: raw rdtsc)\n", tsc_ghz);
  std::printf("%-44s %10s %10s %12s %12s\n", "verify", "cycles", "CPU ns", "/ libsodium", "/ lib25519");
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::vector<double> c;
    for (std::size_t j = 0; j < static_cast<std::size_t>(rounds); ++j) c.push_back(cycles(i, j));
    std::printf("%-44s %10.0f %10.0f %12.3f %12.3f\n", all[i].name.c_str(), median(c), median(samples[i].cpu_ns),
                ratio(i, sodium), ratio(i, lib25519));
  }
  return 0;
}
