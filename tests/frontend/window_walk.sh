#!/usr/bin/env bash
# The short walk (window.txt) in a real window under a virtual X server: the program must take
# the race through its pause menu's EXIT, end with exit code 0 and release all its memory.
# Exit code 77 (skipped) without xvfb-run.
set -uo pipefail
racer=$1 data=$2 work=$3 script=$4
command -v xvfb-run >/dev/null || { echo "xvfb-run not found: skipped"; exit 77; }
rm -rf "$work"
cp -r "$data" "$work"
cd "$work"
# The system's display, bus and driver libraries keep allocations to the end of the process; the
# game's own memory watcher checks the game's (its report is checked below).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
SDL_AUDIODRIVER=dummy timeout 300 xvfb-run -a "$racer" --window --ticks 2400 --log --script "$script"
rc=$?
[ "$rc" -eq 0 ] || { echo "exit code $rc"; exit 1; }
for line in "Result car 0 PLAYER 1" "Closing down (Normal Exit)" "All memory released"; do
  grep -q "$line" error.log || { echo "missing from the log: $line"; exit 1; }
done
echo "window walk passed"
