#!/usr/bin/env bash
# A similar-content scan run twice over the same folder and signature cache: the first run
# decodes every file, the second reads every signature back from the cache. Prints both runs'
# seconds, their decode counters and the ratio. N generated 1600x1200 JPEG pictures (distinct
# seeds, each above the size limit of the same-content search), three 20-second videos and three
# 20-second sounds. Run by hand: bench/similar_scan_rescan.sh [BUILD_DIR] [N]
# Needs imagemagick and ffmpeg. Keeps the folder when QB_KEEP=1.
set -euo pipefail
build=${1:-build}
n=${2:-200}
qb=$(realpath "$build/bin/qbtool")
[ -x "$qb" ] || { echo "build $qb first" >&2; exit 2; }
work=$(mktemp -d)
[ "${QB_KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/set/images" "$work/set/videos" "$work/set/sounds"
for s in $(seq 1 "$n"); do
  echo "convert -seed $s -size 400x300 plasma:fractal -resize 1600x1200! -quality 92 $work/set/images/p$s.jpg"
done | xargs -P "$(nproc)" -I{} sh -c '{}'
for i in 1 2 3; do
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=640x360:rate=25" -t 20 -vf "hue=h=$((i * 90))" \
    -c:v libx264 -pix_fmt yuv420p "$work/set/videos/v$i.mp4"
  ffmpeg -loglevel error -y -f lavfi -i "anoisesrc=seed=$i:d=20" -ar 44100 "$work/set/sounds/a$i.wav"
done
count=$(find "$work/set" -type f | wc -l)
run() { # LABEL
  local s e
  s=$(date +%s.%N)
  "$qb" scan "$work/set" --mode similar --sens 3 --threads 4 --data "$work/data" > "$work/$1.txt" 2>/dev/null
  e=$(date +%s.%N)
  awk -v a="$s" -v b="$e" 'BEGIN { print b - a }'
}
cold=$(run cold)
warm=$(run warm)
awk -v n="$count" -v c="$cold" -v w="$warm" 'BEGIN {
  printf "%d files (%d pictures 1600x1200, 3 videos, 3 sounds), --threads 4\n", n, n - 6
  printf "  first run (cold cache)  %7.2f s  %7.1f files/s\n", c, n / c
  printf "  second run (cached)     %7.2f s  %7.1f files/s\n", w, n / w
  printf "  ratio (first / second)  %7.1f\n", c / w }'
echo "  first:  $(grep '^decoded' "$work/cold.txt")"
echo "  second: $(grep '^decoded' "$work/warm.txt")"
