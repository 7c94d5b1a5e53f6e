# Shared by the benchmarks that time a whole identical-content search beside jdupes -r and
# compare the groups: sourced, not run. Every function works in the current folder.

# The smaller of two numbers of seconds.
best() { python3 -c "print(min($1, $2))"; }

# jdupes/ours rounded, above 1 when ours is faster.
ratio() { python3 -c "print(round($2 / max($1, 0.001), 2))"; }

# Times jdupes -r over TREE (its groups to jdupes.txt) and prints the seconds.
jdupes_seconds() {
    /usr/bin/time -f '%e' -o time.txt jdupes -r -q "$1" >jdupes.txt 2>/dev/null || true
    tail -1 time.txt
}

# "equal" when the JSON export's groups are jdupes.txt's (paths made absolute), else
# "DIFFERENT (ours against theirs)".
export_groups_vs_jdupes() {
    python3 - "$1" <<'PY'
import json, os, sys
ours = {frozenset(d["Path"] + "/" + d["Filename"] for d in g["Duplicates"])
        for g in json.load(open(sys.argv[1]))["Export"]}
theirs, group = set(), set()
for line in open("jdupes.txt", encoding="utf-8", errors="surrogateescape"):
    line = line.rstrip("\n")
    if line: group.add(line)
    elif group: theirs.add(frozenset(group)); group = set()
if group: theirs.add(frozenset(group))
norm = lambda s: {frozenset(os.path.abspath(p) for p in g) for g in s}
print("equal" if norm(ours) == norm(theirs) else f"DIFFERENT ({len(ours)} against {len(theirs)})")
PY
}
