#!/usr/bin/env bash
# Shared set-up for ./run and ./test: installs whatever Debian packages are
# missing (as root, with apt-get) and configures one build folder.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  nlohmann-json3-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-websockets-dev libavahi-client-dev
  clang-16 libclang-rt-16-dev
  # The namespace tests: DNS-SD between two daemons (scripts/netns_avahi.sh)
  # and a real router (tests/hosting/netns). sysctl, nsenter and unshare are
  # named although a Debian base has them, because the tests call them by path.
  iproute2 nftables miniupnpd-nftables procps util-linux
  dbus-daemon avahi-daemon avahi-utils
  xvfb xauth fonts-dejavu-core
  # The fuzzer's stacks with function names and lines.
  llvm-16
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages need root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Daemons are started by the tests inside namespaces of their own, never by
  # the package: an avahi-daemon on the machine's interfaces would announce
  # on the real network. invoke-rc.d asks its policy before starting one;
  # the policy goes again however the installation ends, or later packages'
  # daemons would never start.
  source "$ROOT/scripts/policy_rc.sh"
  install_packages() { apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@"; }
  without_daemon_starts /usr/sbin/policy-rc.d install_packages "${missing[@]}"
fi

# ccache keeps CI's rebuild on the same machine fast; the sloppiness settings
# let it overlook what does not change a compile's output.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths below the checkout reach the cache as relative ones, so that a clone
# in another folder (CI's) finds what this one compiled.
export CCACHE_BASEDIR="$ROOT"
# The optimised, the sanitized and the fuzz build make gigabytes of objects,
# far less in the cache once compressed. But every
# checkout, branch and commit in between adds its own, and at 5 GB the cache
# evicted while a build ran, so that CI found the builds it came for gone.
# The size is kept in the cache's own settings, so that every build sharing
# the cache keeps to it; a larger size, or none, set by the user stays.
cacheMb=20000
setMb=$(ccache -k max_size 2>/dev/null | awk '{
  if ($1 == "0") { print "none"; exit }
  v = $1 + 0; unit = $1; sub(/^[0-9.]+/, "", unit)
  if (unit ~ /^T/) v *= 1000000; else if (unit ~ /^G/) v *= 1000; else if (unit ~ /^[Kk]/) v /= 1000
  print int(v) }')
if [ -n "$setMb" ] && [ "$setMb" != none ] && [ "$setMb" -lt "$cacheMb" ]; then
  ccache --max-size "${cacheMb}M" >/dev/null
fi

# configure <build-dir> [extra cmake args...]
configure() {
  local dir=$1
  shift
  # With debug information ccache would hash the build folder itself; mapped
  # to a relative one, a clone's objects are the same as the checkout's.
  # The cache's settings go into the build's own launcher, so that a build
  # run by hand in the folder (ninja, cmake --build) fills the cache just as
  # ./test does, instead of with entries keyed by the checkout's path that
  # CI's clone never finds.
  cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja \
    "-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_DIR=$CCACHE_DIR;CCACHE_BASEDIR=$CCACHE_BASEDIR;CCACHE_SLOPPINESS=$CCACHE_SLOPPINESS;ccache" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    "-DCMAKE_CXX_FLAGS=-fdebug-prefix-map=$ROOT=." "$@" >/dev/null
}

# build <build-dir> [cmake --build options...]: builds, and tells how many of
# the compiles came from ccache, which is what makes CI's build fast. The
# counts are this build's own, whatever else uses the cache meanwhile.
build() {
  local dir=$1
  shift
  local log="$ROOT/$dir/ccache-stats.log"
  mkdir -p "$ROOT/$dir"
  rm -f "$log"
  CCACHE_STATSLOG="$log" cmake --build "$ROOT/$dir" -j "$(jobs)" "$@"
  [ -f "$log" ] || return 0
  awk -v dir="$dir" '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit++ } $1 == "cache_miss" { miss++ }
    END { if (hit + miss > 0) printf "ccache, %s: %d of %d compiles from the cache (%d%%).\n", dir, hit, hit + miss, 100 * hit / (hit + miss) }' "$log"
}

# TOLVEX_JOBS caps the parallel jobs below the machine's cores, to leave some
# to other work.
jobs() {
  echo "${TOLVEX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}
