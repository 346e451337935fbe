# Sourced by setup.sh.
#
# without_daemon_starts <policy> <command> [args...]: runs the command while
# <policy> (invoke-rc.d's policy-rc.d) refuses every daemon start, so that
# packages installed meanwhile start none. The policy is taken away however
# the command ends: success, failure, or the set-up being interrupted (bash
# runs the EXIT trap on a fatal signal too). A policy that was there before
# is the machine's own: it is left as it is, and the command runs under it.
# Runs in a subshell, so the trap is the subshell's alone and never replaces
# one of the shell that sources this. Its status is the command's.
without_daemon_starts() (
  policy=$1
  shift
  if [ -e "$policy" ] || [ -L "$policy" ]; then
    "$@"
    exit
  fi
  trap 'rm -f "$policy"' EXIT
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  "$@"
)
