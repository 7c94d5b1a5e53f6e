#!/usr/bin/env bash
# Timed commands: qbtool identical beside jdupes -r on the corpus trees and on two runs of one
# size (20,000 distinct files, 20,000 identical files); the groups are compared after sorting.
# usage: bench/identical_vs_jdupes.sh BUILD_DIR WORK_DIR [THREADS]
set -euo pipefail
build=$(cd "$1" && pwd) work=$2 threads=${3:-8}
corpus=${QB_CORPUS_SCRIPT:-/work/shared/bench/make_corpus.py}
mkdir -p "$work" && cd "$work"
[ -d c1 ] || python3 "$corpus" c1 --files 20000 --max-kb 2048 --seed 7 >/dev/null
[ -d c2 ] || python3 "$corpus" c2 --files 200000 --max-kb 32 --seed 11 >/dev/null
[ -d same ] || python3 - <<'PY'
import os, random
r = random.Random(3); data = r.randbytes(10000)
for i in range(20000):
    for top, payload in (("same", None), ("ident", data)):
        d = f"{top}/d{i % 50}"; os.makedirs(d, exist_ok=True)
        open(f"{d}/f{i}", "wb").write(payload if payload else r.randbytes(10000))
PY
norm() { python3 - "$1" <<'PY'
import os, sys
gs, cur = [], []
for l in open(sys.argv[1], 'rb').read().split(b'\n') + [b'']:
    if not l or l.startswith((b'files ', b'status ')):
        if cur: gs.append(sorted(os.path.abspath(x) for x in cur)); cur = []
    else: cur.append(l)
import hashlib; print(len(gs), hashlib.sha1(repr(sorted(gs)).encode()).hexdigest())
PY
}
for tree in c1 c2 same ident; do
  rm -rf "db_$tree"
  t0=$(date +%s.%N); "$build/bin/qbtool" identical "$tree" --threads "$threads" --db "db_$tree" > "q_$tree.txt"; t1=$(date +%s.%N)
  "$build/bin/qbtool" identical "$tree" --threads "$threads" --db "db_$tree" > "q2_$tree.txt"; t2=$(date +%s.%N)
  jdupes -r -q "$tree" > "j_$tree.txt"; t3=$(date +%s.%N)
  same=$([ "$(norm "q_$tree.txt")" = "$(norm "j_$tree.txt")" ] && echo same || echo DIFFERENT)
  printf '%-6s ours %6.2f s (again %6.2f s)  jdupes %6.2f s  ratio %5.2f  groups %s\n' "$tree" \
    "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t1" | bc)" "$(echo "$t3 - $t2" | bc)" \
    "$(echo "($t1 - $t0) / ($t3 - $t2)" | bc -l)" "$same"
done
