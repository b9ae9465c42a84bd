#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for SECONDS seconds (default 20),
# seeded from the real ssh-keygen fixtures and the committed regression inputs.
#   tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$here/build-fuzz
seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_public_key fuzz_armor fuzz_valid_signature)

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORN_DELTA_FUZZ=ON -DVORN_DELTA_TESTS=OFF -DVORN_DELTA_BENCHMARKS=OFF \
  "-DVORN_DELTA_COMPONENTS=ssh/encoding;ssh/key;ed25519;ssh/sig" >/dev/null
cmake --build "$build" --target "${targets[@]}" >/dev/null

seed() {  # target corpus-dir
  local target=$1 corpus=$2
  mkdir -p "$corpus"
  case "$target" in
    fuzz_public_key) cp "$here"/ssh/key/tests/data/*.pub "$corpus"/ ;;
    fuzz_armor) cp "$here"/ssh/sig/tests/data/*.sig "$corpus"/ 2>/dev/null || true ;;
    fuzz_valid_signature)
      # key line, armor and message of each ssh-keygen fixture (ed25519-default.sig: ed25519.pub)
      local data=$here/ssh/sig/tests/data sig name msg
      for sig in "$data"/*.sig; do
        name=$(basename "$sig" .sig)
        msg=$data/message.txt
        [[ $name == *empty* ]] && msg=$data/empty.txt
        { cat "$data/${name%%-*}.pub"; printf '\n#--#\n'; cat "$sig"; printf '\n#--#\n'; cat "$msg"; } \
          > "$corpus/$name"
      done ;;
  esac
  if [ -d "$here/fuzz/regressions/$target" ]; then cp "$here/fuzz/regressions/$target"/* "$corpus"/ 2>/dev/null || true; fi
}

status=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  seed "$target" "$corpus"
  echo "fuzz: $target for ${seconds}s"
  artifacts=$build/artifacts/$target/
  mkdir -p "$artifacts"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -dict="$here/fuzz/format.dict" -max_len=8192 \
      -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" 2>"$build/$target.log"; then
    echo "fuzz: $target found a failure; see $build/$target.log and $artifacts" >&2
    tail -40 "$build/$target.log" >&2
    status=1
  else
    grep -a -E "stat::number_of_executed_units|cov:" "$build/$target.log" | tail -2
  fi
done
exit $status
