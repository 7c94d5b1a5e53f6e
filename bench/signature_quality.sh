#!/usr/bin/env bash
# Builds the quality set of the perceptual signatures (pictures and sounds with edited copies)
# in a temporary folder and runs bench_signature_quality over it. Run by hand:
#   bench/signature_quality.sh [BUILD_DIR]
# Needs imagemagick, sox, espeak-ng and ffmpeg. Keeps the folder when QB_KEEP=1.
set -euo pipefail
build=${1:-build}
tool=$build/bin/bench_signature_quality
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 2; }
work=$(mktemp -d)
[ "${QB_KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/images" "$work/sounds"
im=$work/images

# Pictures: plasma fractals with fixed seeds, text, shapes.
for seed in 1 2 3 4 5 6 7 8 9 10; do
  convert -seed "$seed" -size 800x600 plasma:fractal "$im/plasma$seed.orig.png"
done
convert -size 800x600 xc:white -font DejaVu-Sans -pointsize 64 -fill black \
  -annotate +40+150 'Quarterly report' -annotate +40+300 'Figures 2026' "$im/text1.orig.png"
convert -size 800x600 xc:lightyellow -font DejaVu-Serif -pointsize 48 -fill navy \
  -annotate +60+120 'Dear reader,' -annotate +60+220 'the meeting moves' -annotate +60+320 'to Thursday.' "$im/text2.orig.png"
convert -size 800x600 xc:skyblue -fill orange -draw 'circle 250,300 250,150' \
  -fill darkgreen -draw 'rectangle 450,100 700,500' "$im/shapes1.orig.png"
convert -size 800x600 xc:gray20 -fill red -draw 'polygon 100,500 400,80 700,500' \
  -fill white -draw 'ellipse 400,380 120,60 0,360' "$im/shapes2.orig.png"
for f in "$im"/*.orig.png; do
  g=$(basename "$f" .orig.png)
  convert "$f" -resize 50% "$im/$g.resize.png"
  convert "$f" -quality 60 "$im/$g.recompress.jpg"
  convert "$f" -gravity center -crop 96%x96%+0+0 +repage "$im/$g.crop.png"
  convert "$f" -modulate 115 "$im/$g.brightness.png"
  convert "$f" -colorspace Gray "$im/$g.grey.png"
  convert "$f" -gravity southeast -font DejaVu-Sans -pointsize 36 -fill 'rgba(255,255,255,0.6)' \
    -annotate +20+20 '(c) Sample' "$im/$g.watermark.png"
  convert "$f" -rotate 90 "$im/$g.rotate.png"
  convert "$f" -flop "$im/$g.mirror.png"
done

# Sounds: synthesised tones and noise, and speech.
sd=$work/sounds
sox -n -r 44100 -c 2 -b 16 "$sd/chord.orig.wav" synth 25 sine 220 sine 277 sine 330 tremolo 3 40
sox -n -r 44100 -c 1 -b 16 "$sd/sweep.orig.wav" synth 25 sine 200-1800
sox -n -r 44100 -c 1 -b 16 "$sd/pink.orig.wav" synth 25 pinknoise vol 0.5
sox -n -r 44100 -c 1 -b 16 "$sd/pluck.orig.wav" synth 1 pluck C3 pluck E3 pluck G3 repeat 24
sox -n -r 44100 -c 1 -b 16 "$sd/beat.orig.wav" synth 0.25 square 110 fade 0 0.25 0.2 : synth 0.25 sine 880 \
  fade 0 0.25 0.2 repeat 100
espeak-ng -w "$work/s1.wav" -s 140 "The fingerprint reduces the first fifteen seconds of audible sound to a few \
words. Each word holds one bit for every coefficient of a short spectrum. Speech, music and noise all \
leave different marks, and edited copies should keep most of them."
espeak-ng -w "$work/s2.wav" -s 150 -v en-us "Tomorrow the train leaves at seven from the north station. \
Please bring your ticket, a warm coat and something to read, because the journey takes most of the day \
and the dining car closes early. On the way back we change trains twice, once in the valley and once \
at the border, so keep the printed timetable close at hand."
espeak-ng -w "$work/s3.wav" -s 130 -v en-gb "Numbers one to twenty: one, two, three, four, five, six, seven, \
eight, nine, ten, eleven, twelve, thirteen, fourteen, fifteen, sixteen, seventeen, eighteen, nineteen, twenty."
for k in 1 2 3; do sox "$work/s$k.wav" -r 44100 -b 16 "$sd/speech$k.orig.wav"; done
for f in "$sd"/*.orig.wav; do
  g=$(basename "$f" .orig.wav)
  ffmpeg -loglevel error -y -i "$f" -b:a 128k "$work/$g.mp3"
  ffmpeg -loglevel error -y -i "$work/$g.mp3" "$sd/$g.reencode.wav"
  sox "$f" "$sd/$g.trim.wav" trim 0.5
  sox "$f" "$sd/$g.volume.wav" vol -6dB
  sox "$f" -r 48000 "$sd/$g.resample.wav"
  sox "$f" -r 22050 "$sd/$g.resample22k.wav"
done

"$tool" "$work"
