#!/usr/bin/env bash
# Images per second of a similar-image scan over N generated 12-megapixel JPEG files with a cold
# signature cache, through "qbtool scan --mode similar --images", beside findimagedupes on the
# same files in the same run (wall-clock seconds, each tool with what it uses of the machine).
# Twenty distinct pictures are made and copied to N files (above the 1 MiB limit of the search for
# a same-content file, so every copy is decoded). Run by hand:
#   bench/similar_images_12mp.sh [BUILD_DIR] [N]
# Needs imagemagick and findimagedupes. Keeps the folder when QB_KEEP=1.
set -euo pipefail
build=${1:-build}
n=${2:-2000}
qb=$(realpath "$build/bin/qbtool")
[ -x "$qb" ] || { echo "build $qb first" >&2; exit 2; }
command -v findimagedupes >/dev/null || { echo "install findimagedupes" >&2; exit 2; }
work=$(mktemp -d)
[ "${QB_KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/img"
for s in $(seq 1 20); do
  convert -seed "$s" -size 1000x750 plasma:fractal -resize 4000x3000! -quality 90 "$work/src/p$s.jpg"
done
for i in $(seq 1 "$n"); do
  cp "$work/src/p$(( (i - 1) % 20 + 1 )).jpg" "$work/img/$(printf 'i%05d' "$i").jpg"
done
cat "$work"/img/*.jpg > /dev/null # both tools read from the page cache
# Seconds a command takes; a command that fails says so on stderr (its time is then no measure).
wall() {
  local s e rc=0; s=$(date +%s.%N); "$@" > /dev/null 2> "$work/err.txt" || rc=$?; e=$(date +%s.%N)
  [ "$rc" -eq 0 ] || { echo "FAILED ($rc): $*" >&2; tail -n 5 "$work/err.txt" >&2; }
  awk -v a="$s" -v b="$e" 'BEGIN { print b - a }'
}
ours=$(wall "$qb" scan "$work/img" --mode similar --images --threads "$(nproc)" --data "$work/data")
peer=$(wall findimagedupes -q -t 90 "$work/img")
awk -v n="$n" -v o="$ours" -v p="$peer" 'BEGIN {
  printf "%d JPEG 4000x3000, cold signature cache\n", n
  printf "  qbtool scan --mode similar --images  %7.1f s  %6.1f images/s\n", o, n / o
  printf "  findimagedupes -t 90                 %7.1f s  %6.1f images/s\n", p, n / p
  printf "  ratio (ours / peer, images/s)        %7.2f\n", p / o }'
