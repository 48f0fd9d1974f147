#!/usr/bin/env bash
# A whole day's halves through an unattended station: a seeded SQLite plant database, the scale
# simulator at its fastest pace on loopback TCP, the EcoTrace stand-in, label folders, and
# `pesagem station --operate`. The station's memory (VmRSS, VmHWM), its open descriptors and
# the machine's load are sampled as the halves are recorded; the run passes when the resident
# memory grew less than LIMIT MiB from the first thousand halves to the last.
#
# Usage: scripts/soak.sh [--halves N] [--period MS] [--limit MIB] [--dir DIR]
#   --halves N   halves to record (default 40000, a whole day at line speed)
#   --period MS  the simulator's time between frames (default 1, its fastest)
#   --limit MIB  allowed growth of the resident memory in MiB (default 10)
#   --dir DIR    work folder (default build/soak; its plant.db, logs and samples.tsv are kept)
# Not part of `./run test`: at full length it takes an hour or more. Run it at low priority on a shared
# machine (`nice scripts/soak.sh`). Exit status 0 passed, 1 failed, 2 a wrong command line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

halves=40000
period=1
limit=10
dir=$root/build/soak
while [ $# -gt 0 ]; do
  case "$1" in
    --halves) halves=$2; shift 2 ;;
    --period) period=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    *) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$halves$period$limit" in *[!0-9]*) echo "soak.sh: numbers only" >&2; exit 2 ;; esac
[ "$halves" -ge 2000 ] || { echo "soak.sh: --halves must be at least 2000" >&2; exit 2; }

bin=$root/build/default/tools/pesagem/pesagem
[ -x "$bin" ] || { echo "soak.sh: build first (./run build)" >&2; exit 1; }

rm -rf "$dir"
mkdir -p -m 0700 "$dir"
# The station keeps its seal key in its settings file, which must be this account's alone.
umask 077
cp "$root/config/demo.ini" "$dir/station.ini"
export PESAGEM_SETTINGS=$dir/station.ini PESAGEM_LOG_DIR=$dir/log QT_QPA_PLATFORM=offscreen
export ClientName=SOAK-STATION

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
scale_port=$(free_port)
service_port=$(free_port)

# A queue holds about 0.7 halves per animal: enough animals that the queue outlasts the run.
animals=$(( halves * 3 / 2 + 1000 ))
[ "$animals" -le 100000 ] || animals=100000
target=(--db "$dir/plant.db")
"$bin" db init "$dir/plant.db" >/dev/null
"$bin" db seed "$dir/plant.db" --animals "$animals" --station SOAK-STATION \
  --ecotrace-url "http://127.0.0.1:$service_port" --scale-port "$scale_port" \
  --label-dir "$dir/labels" >"$dir/seed.txt"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

"$bin" sim ecotrace --port "$service_port" >"$dir/ecotrace.log" 2>&1 &
pids+=($!)
"$bin" scale sim --tcp "$scale_port" "${target[@]}" --station SOAK-STATION --period "$period" \
  >"$dir/scale.log" 2>&1 &
pids+=($!)
"$bin" station "${target[@]}" --operate 2>"$dir/station.log" >/dev/null &
station=$!
pids+=($station)

# Labels are kept one file a job: drop them as they come so the disk does not fill up.
samples=$dir/samples.tsv
printf 'seconds\thalves\tvmrss_kb\tvmhwm_kb\tfds\tload1\n' >"$samples"
start=$(date +%s)
recorded=0
first_rss=
while kill -0 "$station" 2>/dev/null; do
  sleep 5
  recorded=$(grep -c 'pesagem.weighing: recorded:' "$dir/station.log" || true)
  status=$(cat "/proc/$station/status" 2>/dev/null) || break
  rss=$(awk '/^VmRSS/ {print $2}' <<<"$status")
  hwm=$(awk '/^VmHWM/ {print $2}' <<<"$status")
  fds=$( (ls "/proc/$station/fd" 2>/dev/null || true) | wc -l)
  load=$(cut -d' ' -f1 /proc/loadavg)
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(( $(date +%s) - start ))" "$recorded" "$rss" "$hwm" "$fds" "$load" >>"$samples"
  [ -n "$first_rss" ] || { [ "$recorded" -ge 1000 ] && first_rss=$rss && first_fds=$fds; } || true
  find "$dir/labels" -type f -name 'label-*' -delete 2>/dev/null || true
  [ "$recorded" -lt "$halves" ] || break
done
last_rss=${rss:-0}
last_fds=${fds:-0}
elapsed=$(( $(date +%s) - start ))
cleanup
trap - EXIT

if [ "$recorded" -lt "$halves" ]; then
  echo "soak: the station stopped after $recorded of $halves halves (see $dir/station.log)" >&2
  exit 1
fi
growth_kb=$(( last_rss - first_rss ))
echo "soak: $recorded halves in ${elapsed} s (period ${period} ms)"
echo "soak: resident memory at 1000 halves $(( first_rss / 1024 )) MiB, at the end $(( last_rss / 1024 )) MiB, growth $(( growth_kb / 1024 )).$(( (growth_kb % 1024) * 10 / 1024 )) MiB" \
  "($(( growth_kb * 1000 / (recorded - 1000) )) KiB per 1000 halves); peak $(( $(tail -1 "$samples" | cut -f4) / 1024 )) MiB"
echo "soak: open descriptors $first_fds at 1000 halves, $last_fds at the end"
echo "soak: samples in $samples"
if [ "$growth_kb" -ge $(( limit * 1024 )) ] || [ "$last_fds" -gt $(( first_fds + 8 )) ]; then
  echo "soak: FAILED (growth limit $limit MiB, descriptors no more than 8 above)" >&2
  exit 1
fi
echo "soak: passed"
