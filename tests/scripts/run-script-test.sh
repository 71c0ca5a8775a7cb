#!/usr/bin/env bash
# ./run (and ./test) on a copy of the clone whose installer, build and program are
# stand-ins that record what they were asked: without a display it says so in one line
# and fails without building or starting anything; with one it builds the simulator too
# and starts the program in the caller's folder with the caller's arguments; ./run asks
# for the program's packages only, ./test for the tests' too.
set -u
src="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone="$work/clone"
mkdir -p "$clone/scripts" "$clone/build/bin" "$clone/data" "$work/stubs" "$work/elsewhere" "$work/data"
cp "$src/run" "$clone/run"
: >"$clone/data/Kestrovan Operation Guide.txt"
# The installer's check of the test set answers as $work/tests-there says.
printf '#!/bin/sh\necho "install $*" >>"%s/log"\n[ "$2" != --check ] || [ -e "%s/tests-there" ]\n' "$work" "$work" \
  >"$clone/scripts/install-deps"
printf '#!/bin/sh\necho "cmake $*" >>"%s/log"\n' "$work" >"$work/stubs/cmake"
printf '#!/bin/sh\necho "ctest $*" >>"%s/log"\n' "$work" >"$work/stubs/ctest"
cp "$src/test" "$clone/test"
printf '#!/bin/sh\nmkdir -p "$1"\n' >"$clone/build/bin/kv-tables"
printf '#!/bin/sh\necho "program in $PWD with $*" >>"%s/log"\n' "$work" >"$clone/build/bin/Kestrovan10"
chmod +x "$clone/run" "$clone/test" "$clone/scripts/install-deps" "$work/stubs/cmake" "$work/stubs/ctest" "$clone/build/bin/"*
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }

# No display: none named, or the X platform named without one.
for platform in "" xcb "xcb:nograb"; do
  if [ -n "$platform" ]; then set_platform="QT_QPA_PLATFORM=$platform"; else set_platform="-u QT_QPA_PLATFORM"; fi
  out=$(cd "$work/elsewhere" && env -u DISPLAY -u WAYLAND_DISPLAY $set_platform \
    PATH="$work/stubs:$PATH" XDG_DATA_HOME="$work/data" "$clone/run" 2>&1)
  rc=$?
  check "no display ($platform) ends with a non-zero status" '[ $rc -ne 0 ]'
  check "no display ($platform): one line" '[ "$(printf "%s\n" "$out" | wc -l)" -eq 1 ]'
  check "the line says a graphical desktop is needed and how ($platform)" \
    'printf "%s" "$out" | grep -q "graphical desktop" && printf "%s" "$out" | grep -q "ssh -X"'
  check "no display ($platform) starts no program" '! grep -q program "$work/log" 2>/dev/null'
  rm -f "$work/log"
done

# A Wayland session and no X display: only a Wayland platform that can start (Qt's
# plugin installed, the compositor's socket there) is left to the program.
mkdir -p "$work/runtime" "$work/plugins/platforms"
: >"$work/plugins/platforms/libqwayland-generic.so"
/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/runtime/wayland-7"
system_plugin=no
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland*.so" >/dev/null && system_plugin=yes
for case in "no-compositor:wayland-8:$work/plugins" "no-plugin:wayland-7:" "usable:wayland-7:$work/plugins"; do
  IFS=: read -r what name plugins <<<"$case"
  [ "$what" = no-plugin ] && [ $system_plugin = yes ] && continue
  out=$(cd "$work/elsewhere" && env -u DISPLAY -u QT_QPA_PLATFORM -u QT_QPA_PLATFORM_PLUGIN_PATH \
    WAYLAND_DISPLAY="$name" XDG_RUNTIME_DIR="$work/runtime" QT_PLUGIN_PATH="$plugins" \
    PATH="$work/stubs:$PATH" XDG_DATA_HOME="$work/data" "$clone/run" 2>&1)
  rc=$?
  if [ "$what" = usable ]; then
    check "a Wayland session that can start runs the program" '[ $rc -eq 0 ] && grep -q program "$work/log"'
  else
    check "a Wayland session ($what) ends with a non-zero status" '[ $rc -ne 0 ]'
    check "a Wayland session ($what): the one line" \
      '[ "$(printf "%s\n" "$out" | wc -l)" -eq 1 ] && printf "%s" "$out" | grep -q "graphical desktop"'
    check "a Wayland session ($what) starts no program" '! grep -q program "$work/log" 2>/dev/null'
  fi
  rm -f "$work/log"
done

# A display, from another folder, with a waveform named relative to it.
(cd "$work/elsewhere" && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:99 \
  PATH="$work/stubs:$PATH" XDG_DATA_HOME="$work/data" "$clone/run" mywave.kwf) >/dev/null 2>&1
check "the simulator is built" 'grep -q -- "--target.*instrument-sim" "$work/log"'
check "the program starts in the caller's folder with its arguments" \
  'grep -qx "program in $work/elsewhere with mywave.kwf" "$work/log"'
# ./run installs only what building and running need; the tests are configured only
# once their packages are there (else the configure step would stop at them).
check "./run installs the program's set only" 'grep -qx "install " "$work/log" && ! grep -qx "install test" "$work/log"'
check "./run configures without the tests while their packages are missing" \
  'grep -q -- "--preset default -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF" "$work/log"'
rm -f "$work/log"
touch "$work/tests-there"
(cd "$work/elsewhere" && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:99 \
  PATH="$work/stubs:$PATH" XDG_DATA_HOME="$work/data" "$clone/run") >/dev/null 2>&1
check "./run configures with the tests once their packages are there" \
  'grep -q -- "--preset default -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=ON" "$work/log"'
# ./test installs the whole set and turns the tests on again, whatever ./run configured.
rm -f "$work/log" "$work/tests-there"
(cd "$work/elsewhere" && PATH="$work/stubs:$PATH" "$clone/test") >/dev/null 2>&1
check "./test installs the test set and configures the tests" \
  'grep -qx "install test" "$work/log" && grep -q -- "--preset default -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=ON" "$work/log" &&
   grep -q "^ctest --preset default" "$work/log"'
[ $fail -eq 0 ] && echo "run script: all checks passed"
exit $fail
