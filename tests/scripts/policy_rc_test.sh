#!/usr/bin/env bash
# without_daemon_starts (scripts/policy_rc.sh) on a policy path of the test's
# own: the policy is there while the command runs and gone however it ends,
# and a policy that was there before is left as it was.
#   policy_rc_test.sh <path of policy_rc.sh>
set -u
lib=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
policy=$dir/policy-rc.d

# The held command asks the policy as invoke-rc.d would, notes the answer,
# then ends as told: "ok", "fail" (status 7), or by a signal to its whole
# process group, as a terminal's Ctrl-C or hang-up reaches the set-up.
cat >"$dir/held" <<'HELD'
#!/bin/sh
if [ -x "$1" ]; then "$1"; echo $? >"$2"; else echo none >"$2"; fi
case $3 in
  ok) exit 0 ;;
  fail) exit 7 ;;
  *) kill -s "$3" 0; sleep 5 ;;
esac
HELD
chmod 755 "$dir/held"

# run <how>: the function in a session of its own, so that a signal to the
# process group reaches nothing outside it. Sets `status` and `answer`.
run() {
  rm -f "$dir/answer"
  # The shell's own notes of a child killed by a signal are left out.
  local errors=/dev/stderr
  case $1 in ok | fail) ;; *) errors=/dev/null ;; esac
  { setsid -w bash -c 'set -e; source "$1"; without_daemon_starts "$2" "$3" "$2" "$4" "$5"' \
    run "$lib" "$policy" "$dir/held" "$dir/answer" "$1" </dev/null; } 2>"$errors"
  status=$?
  # setsid waits for the session's first process alone: the function's own
  # subshell, hit by the same signal, may still be running its trap. Every
  # process of the run names the test's folder.
  local tries=0
  while [ "$tries" -lt 200 ] && still_running; do
    sleep 0.05
    tries=$((tries + 1))
  done
  answer=$(cat "$dir/answer" 2>/dev/null || echo "not run")
}

still_running() {
  local p command
  for p in /proc/[0-9]*; do
    # A process may end between the listing and the look.
    command=$({ tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null) || continue
    [[ $command == *"$dir/held"* ]] && return 0
  done
  return 1
}

passed=0
failed=0
check() {
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL: $1: got '$2', expected '$3'"
    failed=$((failed + 1))
  fi
}
policy_left() { if [ -e "$policy" ]; then cat "$policy"; else echo gone; fi; }

own=$'#!/bin/sh\nexit 0'
for how in ok fail INT TERM HUP; do
  rm -f "$policy"
  run "$how"
  check "no policy before, $how: daemons refused while held" "$answer" 101
  check "no policy before, $how: policy afterwards" "$(policy_left)" gone
  case $how in
    ok) check "no policy before, ok: status" "$status" 0 ;;
    fail) check "no policy before, fail: status" "$status" 7 ;;
  esac

  printf '%s\n' "$own" >"$policy"
  chmod 755 "$policy"
  run "$how"
  check "the machine's policy, $how: it answered while held" "$answer" 0
  check "the machine's policy, $how: policy afterwards" "$(policy_left)" "$own"
  case $how in
    ok) check "the machine's policy, ok: status" "$status" 0 ;;
    fail) check "the machine's policy, fail: status" "$status" 7 ;;
  esac
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
