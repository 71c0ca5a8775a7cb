#!/usr/bin/env bash
# The real program ended from outside by TERM, HUP and INT (kill, a logout, Ctrl+C): it
# ends as File > Exit ends it, asking nothing, with a status of 0, its results data file
# written and no lock file of its tables left beside them. The program runs on a virtual
# X server with a window manager; the keyboard answers its start-up boxes and opens the
# database browser (View > Database), which holds a lock file beside the results table.
set -u
bin="$1"
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }
# Waits up to $1 tenths of a second for the command $2 to succeed.
await() {
  local i
  for ((i = 0; i < $1; i++)); do eval "$2" && return 0; sleep 0.1; done
  return 1
}

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 -u "$fd" number || { echo "FAIL: no virtual X server"; exit 1; }
export DISPLAY=":$number"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
active() { xdotool getactivewindow getwindowname 2>/dev/null; }

# Starts the program with its data folder under $work/$1, its arguments after that.
start() {
  local name="$1"
  shift
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  "$bin/kv-tables" "$work/$name/Kestrovan" >/dev/null
  # The signals as a terminal's foreground program gets them (a background job of a
  # script has INT ignored, and keeps it ignored).
  (cd "$work/$name" && exec env --default-signal=INT,HUP,TERM QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/$name" \
    KESTROVAN_SERIAL_PORTS= "$bin/Kestrovan10" "$@" >"$work/$name.out" 2>&1) &
  program=$!
  pids+=("$program")
}
# Waits for the program's end and gives its status in $status.
ended() {
  await 300 '! kill -0 $program 2>/dev/null' || return 1
  wait "$program"
  status=$?
}

for sig in TERM HUP INT; do
  folder="$work/$sig/Kestrovan"
  status=
  start "$sig" x
  # The hardware search finds nothing: its boxes are answered with Esc until the main
  # window has stayed the active one for a while (Esc there would end the program).
  steady=0
  await 300 'if [[ "$(active)" == "Kestrovan 10"* ]]; then ((++steady >= 15)); else
    steady=0; [ -n "$(active)" ] && xdotool key Escape; false; fi'
  check "$sig: the main window comes up" '[[ "$(active)" == "Kestrovan 10"* ]]'
  xdotool key alt+v
  sleep 0.3
  xdotool key d
  check "$sig: the browser holds its lock file" 'await 200 "[ -e \"$folder/.~lock.KyrRes.dbf#\" ]"'
  kill -"$sig" "$program"
  check "$sig: the program ends" 'ended'
  check "$sig: with a status of 0 (it was ${status:-none})" '[ "${status:-}" = 0 ]'
  check "$sig: no lock file stays" '! compgen -G "$folder/.~lock.*" >/dev/null'
  check "$sig: the results data file is written" '[ -e "$folder/Kestrovan.kdf" ]'
done

# At the welcome window: the program ends there, no other window made.
start welcome
status=
await 300 '[ -n "$(active)" ]'
kill -TERM "$program"
check "welcome: the program ends" 'ended'
check "welcome: with a status of 0" '[ "${status:-}" = 0 ]'
check "welcome: no data file is written" '[ ! -e "$work/welcome/Kestrovan/Kestrovan.kdf" ]'

[ $fail -eq 0 ] && echo "end signals: all checks passed"
exit $fail
