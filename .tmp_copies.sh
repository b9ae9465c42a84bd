set -e
cd /work/main
for pair in portable:portable adx:x86-64-adx; do
  route=${pair%%:*}; opt=${pair#*:}
  cmake -S . -B build-$route -G Ninja -DPython_EXECUTABLE=/usr/bin/python3.14 -DVORN_DELTA_ED25519_BACKEND=$opt -DVORN_DELTA_TESTS=OFF -DVORN_DELTA_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-$route --target vorn_delta >/dev/null
  echo built $route
done
