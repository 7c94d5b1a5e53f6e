#!/usr/bin/env bash
# Quality of a whole similar-content scan: the quality set of the perceptual signatures (pictures
# and sounds, each original with edited copies named NAME.EDIT.EXT) is scanned with
# "qbtool scan --mode similar", once at the default sensibility and once with rotated and
# mirrored copies searched. Per edit kind: recall = copies grouped with their original,
# precision = copies whose group holds nothing of another original; files per second of the
# first (cold-cache) scan. Run by hand: bench/similar_scan_quality.sh [BUILD_DIR] [SENS]
# Needs imagemagick, sox, espeak-ng and ffmpeg. Keeps the folder when QB_KEEP=1.
set -euo pipefail
build=${1:-build}
sens=${2:-3}
qb=$(realpath "$build/bin/qbtool")
[ -x "$qb" ] || { echo "build $qb first" >&2; exit 2; }
work=$(mktemp -d)
[ "${QB_KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
set_dir=$work/set
mkdir -p "$set_dir"
# The generation part of the signatures' quality benchmark, without its run.
sed -e '/^"\$tool" "\$work"/d' -e 's|^tool=.*|tool=true|' -e 's|^\[ -x "\$tool" \].*||' \
  -e 's|^work=\$(mktemp -d)|work='"$set_dir"'|' -e '/^\[ "\${QB_KEEP/d' \
  "$(dirname "$0")/signature_quality.sh" > "$work/gen.sh"
bash "$work/gen.sh" "$build" >/dev/null 2>&1
rm -f "$set_dir"/*.wav "$set_dir"/*.mp3 # speech sources outside the two folders

score() { # OUTPUT-FILE
  python3 - "$1" <<'PY'
import collections, os, re, sys
groups, cur = [], []
for line in open(sys.argv[1], encoding='utf-8', errors='replace'):
    line = line.rstrip('\n')
    if line.startswith('/'):
        cur.append(os.path.basename(line))
    elif cur:
        groups.append(cur); cur = []
if cur: groups.append(cur)
where = {}
for i, g in enumerate(groups):
    for n in g: where[n] = i
files = [f for d in ('images', 'sounds') for f in os.listdir(os.path.join(os.path.dirname(sys.argv[1]), 'set', d))]
tp, fp, tot = collections.Counter(), collections.Counter(), collections.Counter()
for f in files:
    parts = f.split('.')
    if len(parts) < 3 or parts[1] == 'orig': continue
    kind, origin = parts[1], parts[0]
    tot[kind] += 1
    g = where.get(f)
    if g is None: continue
    members = groups[g]
    if any(m.split('.')[0] == origin and m.split('.')[1] == 'orig' for m in members): tp[kind] += 1
    if any(m.split('.')[0] != origin for m in members): fp[kind] += 1
for k in sorted(tot):
    grouped = sum(1 for f in files if f.split('.')[1:2] == [k] and f in where)
    prec = (grouped - fp[k]) / grouped if grouped else 1.0
    print(f"  {k:<12} recall {tp[k] / tot[k]:.2f}  precision {prec:.2f}  ({tp[k]}/{tot[k]} with original)")
PY
}

count=$(find "$set_dir/images" "$set_dir/sounds" -type f | wc -l)
for opts in "" "--rot --sym"; do
  data=$work/data${opts// /}
  start=$(date +%s.%N)
  "$qb" scan "$set_dir/images" "$set_dir/sounds" --mode similar --sens "$sens" --threads 4 $opts \
    --data "$data" > "$work/out.txt" 2>"$work/err.txt" ||
    { echo "FAILED ($?): qbtool scan (the scores below are no measure)" >&2; tail -n 5 "$work/err.txt" >&2; }
  end=$(date +%s.%N)
  echo "qbtool scan --mode similar --sens $sens $opts: $count files, $(awk -v a="$start" -v b="$end" -v n="$count" 'BEGIN { printf "%.1f files/s (cold cache)", n / (b - a) }')"
  score "$work/out.txt"
done
