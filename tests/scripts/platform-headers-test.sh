#!/usr/bin/env bash
# The check that keeps the system's headers inside platform/, run over small trees: each
# case plants one source and says whether the check must refuse it.
set -u
check="$1/scripts/check-platform-headers.cmake"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
# folder/file | its text | refused (1) or let through (0)
cases=(
  "records/Journal.cpp|#include <unistd.h>|1"
  "core/Port.h|  #  include <fcntl.h>|1"
  "serial/Wait.cpp|#include <sys/ioctl.h>|1"
  "app/Main.cpp|#include <dlfcn.h>|1"
  "help/Load.cpp|#include \"termios.h\"|1"
  "meter/Tick.cpp|#include <linux/serial.h>|1"
  "plot/Draw.cpp|#include <poll.h>|1"
  "platform/win32/Comm.cpp|#include <unistd.h>|0"
  "tests/core/Pty.cpp|#include <sys/stat.h>|0"
  "tools/sim/Sim.cpp|#include <fcntl.h>|0"
  "bench/Cpu.cpp|#include <sys/resource.h>|0"
  "records/Text.cpp|#include <cstring>|0"
  "core/Note.cpp|// #include <unistd.h> would put the call here|0"
  "records/Name.cpp|#include \"unistdfile.h\"|0"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file text refused <<<"$c"
  root="$work/tree"
  rm -rf "$root"
  mkdir -p "$root/$(dirname "$file")"
  printf '%s\nint x;\n' "$text" >"$root/$file"
  out=$(cmake -DROOT="$root" -P "$check" 2>&1)
  rc=$?
  if [ "$refused" = 1 ]; then
    if [ $rc -eq 0 ] || ! printf '%s' "$out" | grep -qF "$file"; then
      echo "FAIL: $file with '$text' was let through"; fail=1
    fi
  elif [ $rc -ne 0 ]; then
    echo "FAIL: $file with '$text' was refused: $out"; fail=1
  fi
done
# The project's own tree passes.
if ! out=$(cmake -DROOT="$1" -P "$check" 2>&1); then
  echo "FAIL: the project's tree: $out"; fail=1
fi
exit $fail
