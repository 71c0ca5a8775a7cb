#!/usr/bin/env bash
# scripts/install-deps over stand-ins for dpkg-query, id, apt-get and sudo, on a PATH that
# holds only them: which packages each set asks for, and what a user without root gets
# with sudo, without it, and when sudo refuses; root's own apt-get failure stays its own.
set -u
src="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin="$work/bin"
mkdir -p "$bin"
ln -s "$(command -v bash)" "$bin/bash"
# dpkg-query: every package is installed except those named in $work/missing.
cat >"$bin/dpkg-query" <<EOF
#!$(command -v bash)
for p in \$(<"$work/missing"); do [ "\$p" = "\${@: -1}" ] && exit 1; done
printf 'install ok installed'
EOF
printf '#!%s\necho "${FAKE_UID:-1000}"\n' "$(command -v bash)" >"$bin/id"
printf '#!%s\necho "apt-get $*" >>"%s/log"\n[ -z "$FAKE_APT_FAIL" ] || exit 100\n' "$(command -v bash)" "$work" \
  >"$bin/apt-get"
chmod +x "$bin/dpkg-query" "$bin/id" "$bin/apt-get"
sudo_ok='#!'"$(command -v bash)"'
echo "sudo $1" >>"'"$work"'/log"; exec "$@"'
sudo_refuses='#!'"$(command -v bash)"'
echo "sudo: a password is required" >&2; exit 1'

fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; echo "  output: $out"; echo "  log: $(cat "$work/log" 2>/dev/null)"; fail=1; fi; }
# run MISSING SUDO(none|ok|refuses) UID ARGS...: the script's output and status.
run() {
  echo "$1" >"$work/missing"
  rm -f "$work/log" "$bin/sudo"
  case "$2" in
    ok) printf '%s\n' "$sudo_ok" >"$bin/sudo"; chmod +x "$bin/sudo" ;;
    refuses) printf '%s\n' "$sudo_refuses" >"$bin/sudo"; chmod +x "$bin/sudo" ;;
  esac
  local uid=$3
  shift 3
  out=$(env -i PATH="$bin" FAKE_UID="$uid" FAKE_APT_FAIL="${apt_fails:-}" "$bin/bash" "$src/scripts/install-deps" "$@" 2>&1)
  rc=$?
}

# A built clone lacking only a test tool: ./run's set is whole, nothing is asked of anyone.
run "valgrind" none 1000
check "run set whole: status 0" '[ $rc -eq 0 ]'
check "run set whole: silent, nothing installed" '[ -z "$out" ] && [ ! -e "$work/log" ]'
run "valgrind" none 1000 test --check
check "test set checked: status non-zero, nothing installed" '[ $rc -ne 0 ] && [ ! -e "$work/log" ]'
run "" none 1000 test --check
check "test set whole when checked: status 0" '[ $rc -eq 0 ]'

# Neither root nor sudo: one line naming the packages and the command for root.
for case in "valgrind|test" "libchm-dev cmake|run" "cmake valgrind|test"; do
  missing=${case%|*} set=${case#*|}
  run "$missing" none 1000 "$set"
  check "no sudo ($set, $missing): non-zero status" '[ $rc -ne 0 ]'
  check "no sudo ($set, $missing): one line" '[ "$(printf "%s\n" "$out" | wc -l)" -eq 1 ]'
  check "no sudo ($set, $missing): the line names the packages and the command" \
    'printf "%s" "$out" | grep -qF "apt-get install -y --no-install-recommends $missing" &&
     printf "%s" "$out" | grep -q "as root"'
  check "no sudo ($set, $missing): nothing run" '[ ! -e "$work/log" ]'
done
# ./run's set leaves the test tools alone even when they are missing too.
run "cmake valgrind" none 1000
check "run set names only its own packages" \
  'printf "%s" "$out" | grep -q "cmake" && ! printf "%s" "$out" | grep -q valgrind'

# With sudo, and as root: apt-get installs exactly the missing packages.
run "cmake valgrind" ok 1000 test
check "with sudo: status 0" '[ $rc -eq 0 ]'
check "with sudo: apt-get through sudo" \
  'grep -qx "sudo apt-get" "$work/log" && grep -qx "apt-get install -y --no-install-recommends cmake valgrind" "$work/log"'
run "cmake" none 0
check "as root: status 0, apt-get itself" \
  '[ $rc -eq 0 ] && ! grep -q sudo "$work/log" && grep -qx "apt-get update" "$work/log" &&
   grep -qx "apt-get install -y --no-install-recommends cmake" "$work/log"'
# sudo that refuses (a user not allowed to): the same line, and a non-zero status.
run "cmake" refuses 1000
check "sudo refused: non-zero status and the command for root" \
  '[ $rc -ne 0 ] && printf "%s" "$out" | tail -n 1 | grep -qF "as root: apt-get update && apt-get install -y --no-install-recommends cmake"'

# apt-get failing as root (no network): its own failure, no advice to become root.
apt_fails=1 run "cmake" none 0
check "apt-get failing as root: non-zero status, no line for root" \
  '[ $rc -ne 0 ] && ! printf "%s" "$out" | grep -q "as root"'

[ $fail -eq 0 ] && echo "install-deps: all checks passed"
exit $fail
