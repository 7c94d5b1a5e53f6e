#!/usr/bin/env bash
# Timed commands, run by hand: the identical-content search of qbtool beside jdupes -r on the
# same trees, in one run, taking turns so that a loaded machine weighs on both alike. Per tree:
# a first run with a new data folder, a repeat run with the same data folder and jdupes, warm
# (page cache filled by an untimed pass) and, when the page cache can be dropped, cold. Prints
# seconds, the ratio jdupes/ours (above 1: we are faster), peak RSS of each (KiB) and our peak
# per file above the RSS of a search over an empty folder. Groups are compared after sorting.
#
# usage: bench/identical_speed.sh BUILD_DIR [WORK_DIR] [THREADS] [TREES...]
#   TREES from: c1 (20,000 files up to 2 MiB), c2 (200,000 files up to 32 KiB), same (20,000
#   distinct files of one size), ident (20,000 identical files), big (2,000,000 files up to
#   4 KiB, about 8 GB: only when named); default: the first four. A tree that WORK_DIR already
#   holds, also as a symbolic link to a tree made elsewhere, is used as it is.
#   QB_CMD=scan runs "qbtool scan --mode identical" in place of "qbtool identical".
#   QB_REPEAT=N repeats each measure N times and keeps the best (default 1).
#   QB_COLD=0 skips the cold runs.
#   QB_ARGS="..." adds arguments to our command (with QB_CMD=scan: --stp 3 gives our workers
#   the normal priority jdupes runs at; the default keeps the program's below-normal one).
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-/tmp/qb_identical_speed}
threads=${3:-8}
shift $(($# < 3 ? $# : 3))
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(c1 c2 same ident)
corpus=${QB_CORPUS_SCRIPT:-/work/shared/bench/make_corpus.py}
repeat=${QB_REPEAT:-1}
qbtool=$build/bin/qbtool
mkdir -p "$work" && cd "$work"

for tree in "${trees[@]}"; do
    case $tree in
    c1) [ -d c1 ] || python3 "$corpus" c1 --files 20000 --max-kb 2048 --seed 7 >/dev/null ;;
    c2) [ -d c2 ] || python3 "$corpus" c2 --files 200000 --max-kb 32 --seed 11 >/dev/null ;;
    big) [ -d big ] || python3 "$corpus" big --files 2000000 --max-kb 4 --seed 13 >/dev/null ;;
    same | ident)
        [ -d same ] && [ -d ident ] || python3 - <<'PY'
import os, random
r = random.Random(3); data = r.randbytes(10000)
for i in range(20000):
    for top, payload in (("same", None), ("ident", data)):
        d = f"{top}/d{i % 50}"; os.makedirs(d, exist_ok=True)
        open(f"{d}/f{i}", "wb").write(payload if payload else r.randbytes(10000))
PY
        ;;
    *) echo "unknown tree $tree" >&2; exit 2 ;;
    esac
done
mkdir -p empty

ours() { # tree datafolder-or-empty -> output file; prints "seconds rss"
    local args=()
    [ -n "$2" ] && args=(--db "$2")
    if [ "${QB_CMD:-identical}" = scan ]; then
        [ -n "$2" ] && args=(--data "$2")
        # shellcheck disable=SC2086
        /usr/bin/time -f '%e %M' -o time.txt "$qbtool" scan "$1" --mode identical \
            --threads "$threads" "${args[@]}" ${QB_ARGS:-} >"$3" 2>/dev/null
    else
        /usr/bin/time -f '%e %M' -o time.txt "$qbtool" identical "$1" --threads "$threads" \
            "${args[@]}" >"$3" 2>/dev/null
    fi
    tail -1 time.txt
}
theirs() {
    /usr/bin/time -f '%e %M' -o time.txt jdupes -r -q "$1" >"$2" 2>/dev/null || true
    tail -1 time.txt
}
groups() { python3 - "$1" <<'PY'
import os, sys, hashlib
gs, cur = [], []
for l in open(sys.argv[1], 'rb').read().split(b'\n') + [b'']:
    if not l or l.startswith((b'files ', b'status ', b'found ', b'scan ')):
        if cur: gs.append(sorted(os.path.abspath(x) for x in cur)); cur = []
    else: cur.append(l)
print(len(gs), hashlib.sha1(repr(sorted(gs)).encode()).hexdigest()[:12])
PY
}
# A tree may be a symbolic link to a shared corpus: the trailing slash follows it, and only it.
files() { find "$1/" -type f | wc -l; }
dropped=no
drop() { sync; if (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then dropped=yes; else dropped=no; fi; }
warm() { tar -cf - "$1/" | cat >/dev/null; }
best() { # keeps the smaller time of "t rss" pairs
    sort -n | head -1
}

read -r _ empty_rss <<<"$(ours empty "" /dev/null)"
printf 'empty folder: our peak RSS %s KiB; threads %s; repeats %s\n' "$empty_rss" "$threads" "$repeat"
printf '%-6s %-5s %-7s %8s %8s %7s %10s %10s %8s  %s\n' tree cache run ours jdupes ratio \
    'rss ours' 'rss jdupes' 'B/file' groups
for tree in "${trees[@]}"; do
    n=$(files "$tree")
    caches=(warm cold)
    [ "${QB_COLD:-1}" = 0 ] && caches=(warm)
    for cache in "${caches[@]}"; do
        # Warm: one untimed pass fills the page cache; the timed runs keep it filled.
        [ "$cache" = warm ] && warm "$tree"
        for run in first repeat; do
            o=() j=()
            for ((k = 0; k < repeat; ++k)); do
                if [ "$run" = first ]; then rm -rf "db_$tree"; fi
                # The repeat run needs a filled data folder.
                if [ "$run" = repeat ] && [ ! -d "db_$tree" ]; then ours "$tree" "db_$tree" /dev/null >/dev/null; fi
                if [ "$cache" = cold ]; then drop; [ $dropped = yes ] || break 2; fi
                o+=("$(ours "$tree" "db_$tree" "q_$tree.txt")")
                [ "$cache" = cold ] && drop
                j+=("$(theirs "$tree" "j_$tree.txt")")
            done
            read -r ot orss <<<"$(printf '%s\n' "${o[@]}" | best)"
            read -r jt jrss <<<"$(printf '%s\n' "${j[@]}" | best)"
            gq=$(groups "q_$tree.txt") gj=$(groups "j_$tree.txt")
            same=$([ "$gq" = "$gj" ] && echo "same ($gq)" || echo "DIFFERENT ours $gq jdupes $gj")
            printf '%-6s %-5s %-7s %8.2f %8.2f %7.2f %10d %10d %8.0f  %s\n' "$tree" "$cache" "$run" \
                "$ot" "$jt" "$(echo "$jt / ($ot + 0.005)" | bc -l)" "$orss" "$jrss" \
                "$(echo "($orss - $empty_rss) * 1024 / $n" | bc -l)" "$same"
        done
    done
done
