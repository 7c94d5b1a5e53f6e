#!/usr/bin/env bash
# Timed file jobs beside jdupes on corpus A: every duplicate but the first of each group sent to
# the Trash (jdupes -d -N deletes them) and replaced by hard links (jdupes -L), each on a fresh
# copy of the tree. Our time is the whole run (scan, selection, byte-for-byte check of each copy
# against its kept copy, the job); the job's own share is printed beside it. The trees left by
# both tools are compared by the number of files and links.
# usage: bench/file_jobs_vs_jdupes.sh BUILD_DIR WORK_DIR [FILES]
set -euo pipefail
build=$(cd "$1" && pwd) work=$2 files=${3:-34000}
corpus=${QB_CORPUS_SCRIPT:-/work/shared/bench/make_corpus.py}
mkdir -p "$work" && work=$(cd "$work" && pwd) && cd "$work"
[ -d A ] || python3 "$corpus" A --files "$files" --max-kb 64 --seed 7 > A.txt
cat A.txt
# The Trash of the runs lives in the work folder (same file system as the trees).
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME"
count() { printf 'files %s, multi-link files %s' "$(find "$1" -type f | wc -l)" \
  "$(find "$1" -type f -links +1 | wc -l)"; }
run() { # name, our job, jdupes option
  rm -rf ours peer data db && cp -a A ours && cp -a A peer
  sync
  t0=$(date +%s.%N)
  "$build/bin/qbtool" scan ours --data db --job "$2" > ours.txt 2> ours.err
  t1=$(date +%s.%N)
  jdupes -r -q $3 peer > peer.txt 2>&1
  t2=$(date +%s.%N)
  job=$(grep '^job:' ours.txt)
  printf '%-9s ours %6.2f s  jdupes %6.2f s  ratio %5.2f\n' "$1" "$(echo "$t1 - $t0" | bc)" \
    "$(echo "$t2 - $t1" | bc)" "$(echo "($t1 - $t0) / ($t2 - $t1)" | bc -l)"
  printf '          %s\n          ours:   %s\n          jdupes: %s\n' "$job" "$(count ours)" \
    "$(count peer)"
}
run trash trash "-d -N"
run hardlink hardlink "-L"
