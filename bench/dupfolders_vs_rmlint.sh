#!/usr/bin/env bash
# Timed commands: qbtool dupfolders beside rmlint --merge-directories on a tree of copied folders
# (2,000 templates of 1-5 files, five copies each under 100 parents, one copy in ten altered by a
# byte or an extra file; about 10,000 leaf folders and 30,000 files), first run with a fresh data
# folder, then again over it. rmlint reports nested duplicates differently, so only the times and
# the group counts are printed side by side.
# usage: bench/dupfolders_vs_rmlint.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(cd "$1" && pwd) work=$2
mkdir -p "$work" && cd "$work"
[ -d tree ] || python3 - <<'PY'
import os, random
r = random.Random(21)
templates = []
for t in range(2000):
    templates.append([r.randbytes(r.randint(1, 16384)) for _ in range(r.randint(1, 5))])
n = 0
for t, files in enumerate(templates):
    for c in range(5):
        d = f"tree/p{n % 100}/t{t}_c{c}"; n += 1
        os.makedirs(d, exist_ok=True)
        for i, data in enumerate(files):
            if r.random() < 0.03:
                data = data[:-1] + bytes([(data[-1] + 1) % 256])
            open(f"{d}/f{i}", "wb").write(data)
        if r.random() < 0.05:
            open(f"{d}/extra", "wb").write(b"x")
PY
rm -rf db
t0=$(date +%s.%N); "$build/bin/qbtool" dupfolders tree --db db > q1.txt; t1=$(date +%s.%N)
"$build/bin/qbtool" dupfolders tree --db db > q2.txt; t2=$(date +%s.%N)
rmlint -D -T dd -o fdupes:r.txt tree >/dev/null 2>&1 || true; t3=$(date +%s.%N)
groups() { awk 'BEGIN{g=0;c=0} /^(folders|status) /{next} NF==0{if(c)g++;c=0;next} {c++} END{if(c)g++; print g}' "$1"; }
cmp -s <(grep -v '^folders\|^status' q1.txt) <(grep -v '^folders\|^status' q2.txt) && again=same || again=DIFFERENT
printf 'ours %6.2f s (again %6.2f s, %s groups)  rmlint -D %6.2f s  ratio %5.2f  groups: ours %s, rmlint %s\n' \
  "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t1" | bc)" "$again" "$(echo "$t3 - $t2" | bc)" \
  "$(echo "($t1 - $t0) / ($t3 - $t2)" | bc -l)" "$(groups q1.txt)" "$(groups r.txt)"
grep '^folders' q1.txt q2.txt
