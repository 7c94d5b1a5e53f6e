#!/usr/bin/env bash
# Timed commands: the signatures through qbtool against peer tools on the same generated files,
# decoding and process start included on both sides; CPU seconds (user + system) are counted, so
# a loaded machine does not skew the ratio. Run by hand: bench/signatures_peer.sh [BUILD_DIR]
#   images: qbtool sig cmp (two signatures and the pair test) against ImageMagick's
#           compare -metric PHASH, 20 pairs of 1920 × 1080 PNG pictures;
#   audio:  qbtool sig audio against ffmpeg's chromaprint muxer limited to the same 15 s,
#           10 WAV files of 25 s;
#   video frames: qbtool sig frame over 300 BMP frames of 1280 × 720 in one process against
#           ffmpeg's MPEG-7 signature filter over the same frames.
set -euo pipefail
build=${1:-build}
qb=$build/bin/qbtool
[ -x "$qb" ] || { echo "build $qb first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# cpu FUNCTION: user + system seconds of the function and its children.
cpu() {
  local TIMEFORMAT='%3U %3S'
  { time ("$@" >/dev/null 2>&1); } 2>&1 | awk '{ print $1 + $2 }'
}
report() { # name count unit ours-seconds peer-seconds
  awk -v n="$1" -v c="$2" -v u="$3" -v o="$4" -v p="$5" \
    'BEGIN { printf "%-14s ours %8.1f %s/s   peer %8.1f %s/s   ratio %.2f\n", n, c / o, u, c / p, u, p / o }'
}

for i in $(seq 1 20); do
  convert -seed "$i" -size 1920x1080 plasma:fractal "$work/a$i.png"
  convert "$work/a$i.png" -resize 50% -resize 200% "$work/b$i.png"
done
ours_images() { for i in $(seq 1 20); do "$qb" sig cmp "$work/a$i.png" "$work/b$i.png"; done; }
peer_images() {
  for i in $(seq 1 20); do compare -metric PHASH "$work/a$i.png" "$work/b$i.png" null: || true; done
}
report "image pairs" 20 pairs "$(cpu ours_images)" "$(cpu peer_images)"

for i in $(seq 1 10); do
  sox -n -r 44100 -c 2 -b 16 "$work/s$i.wav" synth 25 sine $((200 + 37 * i)) sine $((330 + 53 * i)) \
    pinknoise vol 0.3
done
ours_audio() { for i in $(seq 1 10); do "$qb" sig audio "$work/s$i.wav"; done; }
peer_audio() {
  for i in $(seq 1 10); do ffmpeg -y -i "$work/s$i.wav" -t 15 -f chromaprint "$work/fp$i.txt"; done
}
report "audio (15 s)" 10 files "$(cpu ours_audio)" "$(cpu peer_audio)"

mkdir -p "$work/frames"
ffmpeg -loglevel error -f lavfi -i testsrc2=s=1280x720:r=25 -frames:v 300 "$work/frames/f%03d.bmp"
ours_frames() { "$qb" sig frame "$work"/frames/f*.bmp; }
peer_frames() { ffmpeg -framerate 25 -i "$work/frames/f%03d.bmp" -vf signature -f null -; }
report "video frames" 300 frames "$(cpu ours_frames)" "$(cpu peer_frames)"
