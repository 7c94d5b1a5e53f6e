#!/usr/bin/env bash
# Timed commands, run by hand: a whole identical-content scan that ends in a JSON export
# ("qbtool scan TREE --export out.json", the program's start and the export included) beside
# jdupes -r on the same tree, in one run, taking turns, warm page cache (an untimed pass of each
# first). Prints the best seconds of each, the ratio jdupes/ours (above 1: we are faster) and
# whether the export's groups equal jdupes'.
#
# usage: bench/export_speed.sh BUILD_DIR [WORK_DIR] [THREADS]
#   QB_FILES (default 20000) and QB_MAX_KB (default 4096) size corpus A of make_corpus.py
#   (seed 7); QB_REPEAT=N keeps the best of N (default 3).
set -euo pipefail
. "$(dirname "$0")/lib/jdupes.sh"
build=$(cd "$1" && pwd)
work=${2:-/tmp/qb_export_speed}
threads=${3:-8}
files=${QB_FILES:-20000}
maxkb=${QB_MAX_KB:-4096}
repeat=${QB_REPEAT:-3}
corpus=${QB_CORPUS_SCRIPT:-/work/shared/bench/make_corpus.py}
qbtool=$build/bin/qbtool
mkdir -p "$work" && cd "$work"
tree=corpusA-$files-$maxkb
[ -d "$tree" ] || python3 "$corpus" "$tree" --files "$files" --max-kb "$maxkb" --seed 7 >/dev/null

ours() {
    rm -f out.json
    /usr/bin/time -f '%e' -o time.txt "$qbtool" scan "$tree" --mode identical --threads "$threads" \
        --data data --export "$work/out.json" >/dev/null 2>&1
    tail -1 time.txt
}
theirs() { jdupes_seconds "$tree"; }
ours >/dev/null
theirs >/dev/null
best_ours=999999 best_theirs=999999
for _ in $(seq "$repeat"); do
    o=$(ours)
    t=$(theirs)
    best_ours=$(best "$best_ours" "$o")
    best_theirs=$(best "$best_theirs" "$t")
done
same=$(export_groups_vs_jdupes out.json)
echo "tree $tree: scan+export ${best_ours}s, jdupes ${best_theirs}s, ratio $(ratio "$best_ours" "$best_theirs"), groups $same"
