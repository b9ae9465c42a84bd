set -e
cd /work/main
out=/work/main/.tmpnative; mkdir -p $out
base="g++ -std=c++20 -I. -O2 -g -DNDEBUG -O3 -fno-tree-vectorize -fno-tree-slp-vectorize -DVORN_ED25519_ADX -DVORN_ED25519_IFMA"
for f in scalarmult point invert; do
for variant in default native native_noavx native_tunegen; do
  case $variant in
    default) extra="";;
    native) extra="-march=native";;
    native_noavx) extra="-march=native -mno-avx";;
    native_tunegen) extra="-march=native -mtune=generic";;
  esac
  $base $extra -c ed25519/$f.cpp -o $out/$f.$variant.o
  n=$(objdump -d --no-show-raw-insn $out/$f.$variant.o | grep -cE '\s(v?movq|v?pinsrq|v?pextrq|v?punpck\w*|v?movdq\w*|vmovq)\s' || true)
  echo "$f $variant: vector moves $n"
done; done
g++ --version | head -1
