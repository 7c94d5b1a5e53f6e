#!/usr/bin/env bash
# Timed commands, run by hand: the file system's floor (bench_fs_floor: only the system calls a
# minimal identical search makes) beside our identical-content scan and jdupes -r, on the same
# tree, taking turns, warm page cache. Per round: the floor's walk alone (what a repeat scan over
# a filled cache cannot avoid) and its walk + 4 KiB reads + confirming whole reads (a first
# scan), our first scan with a new data folder, our repeat scan, jdupes. Best of ROUNDS each.
#
# usage: bench/fs_floor.sh BUILD_DIR TREE [THREADS] [ROUNDS] [WORK_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
tree=$2
threads=${3:-8}
rounds=${4:-3}
work=${5:-$(mktemp -d /tmp/qb_fs_floor.XXXXXX)}
qbtool=$build/bin/qbtool
floor=$build/bin/bench_fs_floor
mkdir -p "$work"
tar -cf - "$tree/" | cat >/dev/null # warm

secs() { /usr/bin/time -f '%e' -o "$work/t" "$@" >/dev/null 2>&1 || true; tail -1 "$work/t"; }
best() { sort -n | head -1; }
fw=() ff=() of=() orp=() jd=()
for ((r = 0; r < rounds; ++r)); do
    line=$("$floor" "$tree" --threads "$threads" --confirm)
    fw+=("$(sed -E 's/.*walk ([0-9.]+) s.*/\1/' <<<"$line")")
    ff+=("$(sed -E 's/.*total ([0-9.]+) s.*/\1/' <<<"$line")")
    rm -rf "$work/db"
    of+=("$(secs "$qbtool" scan "$tree" --mode identical --threads "$threads" --data "$work/db")")
    orp+=("$(secs "$qbtool" scan "$tree" --mode identical --threads "$threads" --data "$work/db")")
    jd+=("$(secs jdupes -r -q "$tree")")
done
b() { printf '%s\n' "$@" | best; }
FW=$(b "${fw[@]}") FF=$(b "${ff[@]}") OF=$(b "${of[@]}") OR=$(b "${orp[@]}") JD=$(b "${jd[@]}")
printf 'tree %s, %s threads, best of %s rounds (seconds)\n' "$tree" "$threads" "$rounds"
printf '%-8s %8s %8s %8s %14s %14s\n' run floor ours jdupes 'ours/floor' 'jdupes/ours'
printf '%-8s %8.3f %8.3f %8.3f %14.2f %14.2f\n' first "$FF" "$OF" "$JD" \
    "$(echo "$OF / $FF" | bc -l)" "$(echo "$JD / $OF" | bc -l)"
printf '%-8s %8.3f %8.3f %8.3f %14.2f %14.2f\n' repeat "$FW" "$OR" "$JD" \
    "$(echo "$OR / $FW" | bc -l)" "$(echo "$JD / $OR" | bc -l)"
