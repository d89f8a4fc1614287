#!/usr/bin/env bash
# Three netpeer processes on 127.0.0.1: create, find, join, start and run one race;
# the per-tick logs must agree. Scenarios: clean, faults (loss, duplication, reordering,
# delay), kill-client (a client killed mid-race), kill-host (the host killed mid-race).
#   peers.sh NETPEER DATA_DIR WORK_DIR SCENARIO
set -u
netpeer=$1 data=$2 work=$3 scenario=$4
mkdir -p "$work" && cd "$work" || exit 2
rm -f peer0.txt peer1.txt peer2.txt
# A port that is free now (python3 when there is one, else a random high port).
port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null) ||
  port=$((20000 + (RANDOM % 20000)))
faults=()
seconds=20
case $scenario in
  clean) ;;
  faults) faults=(--loss 0.1 --dup 0.05 --reorder 0.2 --delay 50) ;;
  kill-client | kill-host) seconds=12 ;;
  *) echo "unknown scenario $scenario"; exit 2 ;;
esac
common=(--port "$port" --players 3 --seconds "$seconds" --data "$data" "${faults[@]}")
# Nothing may hang: a peer still running after 150 s is killed and the run fails.
peer() { exec timeout -s KILL 150 "$netpeer" "$@"; }
peer --host --out peer0.txt --seed 1 "${common[@]}" & host=$!
sleep 0.3
peer --join --out peer1.txt --seed 2 "${common[@]}" & c1=$!
peer --join --out peer2.txt --seed 3 "${common[@]}" & c2=$!

ticks() { grep -v '^#' "$1" 2>/dev/null | wc -l; }
wait_ticks() {  # file, count
  for _ in $(seq 1 1200); do
    [ "$(ticks "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
victim=""
case $scenario in
  kill-client) wait_ticks peer2.txt 120 && victim=$c2 ;;
  kill-host) wait_ticks peer0.txt 120 && victim=$host ;;
esac

# The victim is the netpeer under its timeout.
[ -n "$victim" ] && kill -9 "$(pgrep -P "$victim")"
status=0
for pid in $host $c1 $c2; do
  wait "$pid"; rc=$?
  if [ "$pid" != "$victim" ] && [ $rc -ne 0 ]; then echo "peer $pid exited with $rc"; status=1; fi
done
for f in peer0.txt peer1.txt peer2.txt; do echo "$f: $(ticks $f) ticks; $(grep '^#' $f | tr '\n' ' ')"; done

same() { cmp -s <(grep -v '^#' "$1") <(grep -v '^#' "$2") || { echo "$1 and $2 differ"; status=1; }; }
# The shorter log is the start of the longer one, and at most `slack` ticks shorter.
prefix() {
  local a b n
  a=$(ticks "$1"); b=$(ticks "$2"); n=$((a < b ? a : b))
  cmp -s <(grep -v '^#' "$1" | head -n $n) <(grep -v '^#' "$2" | head -n $n) || { echo "$1 and $2 part"; status=1; }
  if [ -n "${3:-}" ] && [ $((a > b ? a - b : b - a)) -gt "$3" ]; then echo "$1 and $2 lengths $a $b"; status=1; fi
}
case $scenario in
  clean | faults)
    same peer0.txt peer1.txt; same peer0.txt peer2.txt
    [ "$(ticks peer0.txt)" -ge 100 ] || { echo "too few ticks"; status=1; } ;;
  kill-client)
    same peer0.txt peer1.txt; prefix peer0.txt peer2.txt
    grep -q 'end after' peer0.txt || status=1 ;;
  kill-host)
    prefix peer1.txt peer2.txt 3; prefix peer0.txt peer1.txt ;;
esac
[ $status -eq 0 ] && echo "$scenario: logs agree"
exit $status
