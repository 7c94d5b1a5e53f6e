#!/usr/bin/env bash
# Timed commands: image signatures of N generated 12-megapixel JPEGs (default 40) with
# `qbtool sig file` (one worker: the FFmpeg route, then libjpeg's fast decoder) beside
# `findimagedupes` fingerprinting the same files in the same run (its cache file fresh each time).
# Prints images per second for each and the ratio.
# usage: bench/image_signature_vs_findimagedupes.sh BUILD_DIR WORK_DIR [N]
set -euo pipefail
build=$(cd "$1" && pwd) work=$2 n=${3:-40}
mkdir -p "$work/jpg" && cd "$work"
if [ "$(ls jpg | wc -l)" -lt "$n" ]; then
  ffmpeg -nostdin -y -loglevel error -f lavfi -i "testsrc2=size=4000x3000:rate=1:d=$n" \
    -q:v 3 jpg/p%04d.jpg
fi
files=$(ls jpg/*.jpg | head -n "$n")
rate() { python3 -c "print(f'{$1/$2:.2f}')"; }
t0=$(date +%s.%N)
"$build/bin/qbtool" sig file -q $files | tail -1
t1=$(date +%s.%N)
"$build/bin/qbtool" sig file -q --libjpeg $files | tail -1
t2=$(date +%s.%N)
rm -f fid.db
findimagedupes -q -f fid.db $files > /dev/null || echo "FAILED ($?): findimagedupes (its time is no measure)" >&2
t3=$(date +%s.%N)
ours=$(python3 -c "print($t1-$t0)"); ours2=$(python3 -c "print($t2-$t1)"); peer=$(python3 -c "print($t3-$t2)")
echo "qbtool sig file (FFmpeg route): $n images in ${ours} s: $(rate $n $ours) images/s"
echo "qbtool sig file (libjpeg fast): $n images in ${ours2} s: $(rate $n $ours2) images/s"
echo "findimagedupes: $n images in ${peer} s: $(rate $n $peer) images/s"
echo "ratio (FFmpeg route / findimagedupes): $(python3 -c "print(f'{$peer/$ours:.1f}')")"
