// Ed25519 verification time: ours, libsodium's and OpenSSL's, on one
// signature of a 64-byte message, with our ratio to each printed at the end.
//   build-ed25519/ed25519/ed25519_bench [--benchmark_repetitions=5]
// With repetitions the summary uses the medians.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ed25519/ed25519.hpp"

namespace {

using vorn::ed25519::decode_ed25519_key;
using vorn::ed25519::decode_ed25519_signature;
using vorn::ed25519::verify_ed25519;

struct Fixture {
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> signature{};
  std::array<unsigned char, 64> message{};
  EVP_PKEY* openssl_key = nullptr;

  Fixture() {
    if (sodium_init() < 0) std::abort();
    std::array<unsigned char, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(17 * i + 3);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<unsigned char>(i);
    std::array<unsigned char, 64> secret{};
    crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data());
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data());
    openssl_key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
    if (openssl_key == nullptr) std::abort();
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

bool openssl_verify(const Fixture& f) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, f.openssl_key) == 1 &&
                  EVP_DigestVerify(ctx, f.signature.data(), f.signature.size(), f.message.data(), f.message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

void require(benchmark::State& state, bool ok) {
  if (!ok) state.SkipWithError("signature did not verify");
}

// Key and signature decoded once, as a caller holding a decoded key would.
void BM_ours_verify(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto key = decode_ed25519_key(f.public_key);
  const auto sig = decode_ed25519_signature(f.signature);
  require(state, key && sig && verify_ed25519(*key, f.message, *sig));
  for (auto _ : state) benchmark::DoNotOptimize(verify_ed25519(*key, f.message, *sig));
}

// Everything from raw bytes, as the library calls below work.
void BM_ours_decode_and_verify(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    const auto key = decode_ed25519_key(f.public_key);
    const auto sig = decode_ed25519_signature(f.signature);
    benchmark::DoNotOptimize(key && sig && verify_ed25519(*key, f.message, *sig));
  }
}

void BM_libsodium_verify(benchmark::State& state) {
  const Fixture& f = fixture();
  auto verify = [&] {
    return crypto_sign_verify_detached(f.signature.data(), f.message.data(), f.message.size(), f.public_key.data()) == 0;
  };
  require(state, verify());
  for (auto _ : state) benchmark::DoNotOptimize(verify());
}

void BM_openssl_verify(benchmark::State& state) {
  const Fixture& f = fixture();
  require(state, openssl_verify(f));
  for (auto _ : state) benchmark::DoNotOptimize(openssl_verify(f));
}

BENCHMARK(BM_ours_verify);
BENCHMARK(BM_ours_decode_and_verify);
BENCHMARK(BM_libsodium_verify);
BENCHMARK(BM_openssl_verify);

// Prints as usual and keeps each benchmark's CPU time per verify (the median
// when repeated) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.skipped) continue;
      const std::string name = run.run_name.function_name;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && !medians_.contains(name))) {
        auto& samples = median ? medians_[name] : iterations_[name];
        if (median) samples.clear();
        samples.push_back(run.GetAdjustedCPUTime() * to_ns(run.time_unit));
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double ours = time("BM_ours_verify"), ours_full = time("BM_ours_decode_and_verify");
    const double sodium = time("BM_libsodium_verify"), openssl = time("BM_openssl_verify");
    if (ours != ours || ours_full != ours_full || sodium != sodium || openssl != openssl) return;  // filtered run
    std::printf("\nCPU time per verify (64-byte message):\n");
    std::printf("  ours, decoded key          %9.0f ns\n", ours);
    std::printf("  ours, decode + verify      %9.0f ns\n", ours_full);
    std::printf("  libsodium                  %9.0f ns\n", sodium);
    std::printf("  OpenSSL EVP                %9.0f ns\n", openssl);
    std::printf("ratio ours / libsodium: %.3f (decode + verify: %.3f)\n", ours / sodium, ours_full / sodium);
    std::printf("ratio ours / OpenSSL:   %.3f (decode + verify: %.3f)\n", ours / openssl, ours_full / openssl);
  }

 private:
  static double to_ns(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      default: return 1;
    }
  }

  // NaN when the benchmark did not run.
  double time(const std::string& name) const {
    const auto& source = medians_.contains(name) ? medians_ : iterations_;
    const auto it = source.find(name);
    if (it == source.end()) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (const double t : it->second) sum += t;
    return sum / static_cast<double>(it->second.size());
  }

  std::map<std::string, std::vector<double>> medians_, iterations_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
