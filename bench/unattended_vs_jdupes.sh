#!/usr/bin/env bash
# Timed commands, run by hand: the program itself run unattended from its command line
# ("quellbrook Profile=NAME AutoStart=yes Export0=out.json AutoClose=yes": its start, the scan,
# the result tab, the JSON export and its close) beside jdupes -r on the same tree, in one run,
# taking turns, warm page cache (an untimed pass of each first). Prints the best seconds of each,
# the ratio jdupes/ours (above 1: we are faster), whether the export's groups equal jdupes', and
# what the export alone costs (the developer tool's scan with and without --export).
#
# usage: bench/unattended_vs_jdupes.sh BUILD_DIR [WORK_DIR]
#   QB_FILES (default 20000) and QB_MAX_KB (default 4096) size corpus A of make_corpus.py
#   (seed 7); QB_REPEAT=N keeps the best of N (default 3). The program draws on the offscreen
#   platform (no X server needed); its settings, profile and data live in WORK_DIR/home.
set -euo pipefail
. "$(dirname "$0")/lib/jdupes.sh"
build=$(cd "$1" && pwd)
work=${2:-/tmp/qb_unattended_speed}
files=${QB_FILES:-20000}
maxkb=${QB_MAX_KB:-4096}
repeat=${QB_REPEAT:-3}
corpus=${QB_CORPUS_SCRIPT:-/work/shared/bench/make_corpus.py}
mkdir -p "$work" && cd "$work"
tree=$work/corpusA-$files-$maxkb
[ -d "$tree" ] || python3 "$corpus" "$tree" --files "$files" --max-kb "$maxkb" --seed 7 >/dev/null

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/home/run QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$build/bin/qbtool" profile save "Bench A" "$tree" --mode identical >/dev/null

secs() { tail -1 time.txt; }
ours() {
    rm -f out.json
    /usr/bin/time -f '%e' -o time.txt "$build/bin/quellbrook" "Profile=Bench A" AutoStart=yes \
        "Export0=$work/out.json" AutoClose=yes >/dev/null 2>&1
    secs
}
theirs() { jdupes_seconds "$tree"; }
tool() {
    rm -f tool.json
    /usr/bin/time -f '%e' -o time.txt "$build/bin/qbtool" scan "$tree" --mode identical \
        --data data "$@" >/dev/null 2>&1
    secs
}
ours >/dev/null
theirs >/dev/null
tool >/dev/null
bo=999999 bt=999999 bs=999999 be=999999
for _ in $(seq "$repeat"); do
    bo=$(best "$bo" "$(ours)")
    bt=$(best "$bt" "$(theirs)")
    bs=$(best "$bs" "$(tool)")
    be=$(best "$be" "$(tool --export "$work/tool.json")")
done
same=$(export_groups_vs_jdupes out.json)
echo "tree $(basename "$tree"): unattended program ${bo}s, jdupes ${bt}s," \
     "ratio $(ratio "$bo" "$bt"), groups $same;" \
     "export's own cost $(python3 -c "print(round($be - $bs, 2))")s (tool scan ${bs}s, with export ${be}s)"
