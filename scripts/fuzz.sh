#!/usr/bin/env bash
# Builds the network fuzz target with clang in build/fuzz and runs it for a
# bounded time; fails when the fuzzer finds an input that crashes, leaks, hangs
# or trips a sanitizer. The input is then in build/fuzz/crashes/.
#   scripts/fuzz.sh            30 seconds
#   scripts/fuzz.sh 600        ten minutes
# Extra arguments go to the fuzzer (e.g. a saved crash input to replay it).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/setup.sh"

seconds=${1:-30}
shift || true
dir="$ROOT/build/fuzz"
configure build/fuzz -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-16 -DTOLVEX_FUZZ=ON
build build/fuzz --target net_fuzz

# The seeds are written afresh from real messages each run, so that they
# follow the wire format; the corpus the fuzzer grows is kept between runs.
rm -rf "$dir/seeds"
TOLVEX_FUZZ_SEEDS="$dir/seeds" "$dir/fuzz/net_fuzz"
mkdir -p "$dir/corpus" "$dir/crashes"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Stacks with function names and lines need a symbolizer on the path.
if symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer); then
  export ASAN_SYMBOLIZER_PATH=$symbolizer
fi
"$dir/fuzz/net_fuzz" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
  -artifact_prefix="$dir/crashes/" "$@" "$dir/corpus" "$dir/seeds"
