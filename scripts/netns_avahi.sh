#!/usr/bin/env bash
# Two network namespaces joined by a veth pair, each side with a system bus and
# an avahi-daemon of its own, for trying DNS-SD announcements for real without
# touching the machine's interfaces: the daemons see only their end of the
# pair, so no mDNS packet leaves it. Used by the advertiser's tests; handy by
# hand too.
#
#   netns_avahi.sh up DIR                 make sides a and b under DIR (empty)
#   netns_avahi.sh stop-avahi DIR SIDE    stop, or start again, one side's daemon
#   netns_avahi.sh start-avahi DIR SIDE
#   netns_avahi.sh stop-bus DIR SIDE      stop, or start again, one side's bus
#   netns_avahi.sh start-bus DIR SIDE
#   netns_avahi.sh exec DIR SIDE CMD...   run CMD inside the side's namespace,
#                                         on its bus
#   netns_avahi.sh down DIR               stop everything, remove the namespaces
#
# Side X's bus listens on DIR/X/bus: DBUS_SYSTEM_BUS_ADDRESS=unix:path=DIR/X/bus.
# Exit status 77 means this machine cannot do it (not root, a program missing,
# namespaces refused); the reason is on standard error.
set -uo pipefail

cannot() {
  echo "$*" >&2
  exit 77
}

command=${1:-}
dir=${2:-}
[ -n "$command" ] && [ -n "$dir" ] || {
  echo "usage: $0 up|down|stop-avahi|start-avahi|stop-bus|start-bus|exec DIR [SIDE] [CMD...]" >&2
  exit 2
}
dir=$(cd "$dir" 2>/dev/null && pwd) || {
  echo "No folder $2." >&2
  exit 2
}
# Namespace names must be unique on the machine; the folder is.
tag=$(echo "$dir" | md5sum | cut -c1-8)

namespace() { echo "tolvex-avahi-$tag-$1"; }

# How long a bus or a daemon may take to come up. Both take a fraction of a
# second on an idle machine, but many seconds on a loaded one with two cores
# (a parallel build, sanitizers); giving up early fails a test for the
# machine's sake.
startSeconds=60

# A stopped daemon whose parent never reaps it stays a zombie; that is gone too.
alive() {
  [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

startBus() {
  local side=$1
  rm -f "$dir/$side/bus"
  dbus-daemon --config-file="$dir/$side/bus.conf" --fork --print-pid >"$dir/$side/bus.pid" 2>"$dir/$side/bus.log" ||
    return 1
  local until=$((SECONDS + startSeconds))
  while [ "$SECONDS" -lt "$until" ]; do
    [ -S "$dir/$side/bus" ] && return 0
    sleep 0.1
  done
  echo "The bus of side $side did not come up within $startSeconds seconds." >&2
  return 1
}

startAvahi() {
  local side=$1
  # avahi-daemon keeps its pid file and socket at fixed places under /run: a
  # private mount namespace gives each daemon a /run of its own.
  ip netns exec "$(namespace "$side")" unshare -m --propagation private \
    sh -c 'mount --bind "$1" /run && exec avahi-daemon -f "$2" --no-drop-root --no-chroot --no-rlimits' \
    sh "$dir/$side/run" "$dir/$side/avahi.conf" \
    </dev/null >"$dir/$side/avahi.log" 2>&1 &
  echo $! >"$dir/$side/avahi.pid"
  local until=$((SECONDS + startSeconds))
  while [ "$SECONDS" -lt "$until" ]; do
    grep -q "Server startup complete" "$dir/$side/avahi.log" 2>/dev/null && return 0
    alive "$(cat "$dir/$side/avahi.pid")" || break
    sleep 0.05
  done
  echo "The avahi-daemon of side $side did not start:" >&2
  cat "$dir/$side/avahi.log" >&2
  return 1
}

stopPid() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  rm -f "$file"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    alive "$pid" || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
  return 0
}

up() {
  [ "$(id -u)" -eq 0 ] || cannot "Network namespaces need root."
  for program in ip unshare mount dbus-daemon avahi-daemon avahi-browse md5sum; do
    command -v "$program" >/dev/null || cannot "$program is not installed."
  done
  ip netns add "$(namespace a)" 2>"$dir/netns.log" || cannot "Network namespaces are refused here: $(cat "$dir/netns.log")"
  ip netns add "$(namespace b)" || {
    ip netns del "$(namespace a)"
    cannot "Network namespaces are refused here."
  }
  for side in a b; do
    mkdir -p "$dir/$side/run"
    ip netns exec "$(namespace $side)" ip link set lo up || return 1
    cat >"$dir/$side/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/$side/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
    cat >"$dir/$side/avahi.conf" <<EOF
[server]
host-name=tolvex-$side
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=veth0
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF
  done
  ip link add veth0 netns "$(namespace a)" type veth peer name veth0 netns "$(namespace b)" || return 1
  ip netns exec "$(namespace a)" ip addr add 10.213.0.1/24 dev veth0 || return 1
  ip netns exec "$(namespace b)" ip addr add 10.213.0.2/24 dev veth0 || return 1
  for side in a b; do
    ip netns exec "$(namespace $side)" ip link set veth0 up || return 1
  done
  for side in a b; do
    startBus "$side" || return 1
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/$side/bus" startAvahi "$side" || return 1
  done
}

down() {
  for side in a b; do
    stopPid "$dir/$side/avahi.pid"
    stopPid "$dir/$side/bus.pid"
    ip netns del "$(namespace $side)" 2>/dev/null
  done
  return 0
}

side=${3:-}
case "$command" in
  up)
    up || {
      status=$?
      down
      exit "$status"
    }
    ;;
  down) down ;;
  stop-avahi) stopPid "$dir/$side/avahi.pid" ;;
  start-avahi) DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/$side/bus" startAvahi "$side" ;;
  stop-bus) stopPid "$dir/$side/bus.pid" ;;
  start-bus) startBus "$side" ;;
  exec)
    shift 3
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/$side/bus" exec ip netns exec "$(namespace "$side")" "$@"
    ;;
  *)
    echo "Unknown command $command." >&2
    exit 2
    ;;
esac
