#!/usr/bin/env python3
"""Times of the steps after opening (find, typing, the bold button, Ctrl+End,
save) from a peer-bench results folder, as Markdown, beside the open tables
that the suite's tables.py prints.
  peer_bench_steps.py RESULTS_DIR [PEER_BENCH_DIR]"""
import os, sys

R = sys.argv[1]
PB = sys.argv[2] if len(sys.argv) > 2 else "/work/shared/peer-bench"
sys.argv = [sys.argv[0], R, "--no-main"]   # tables.py prints nothing when given a second argument
sys.path.insert(0, os.path.join(PB, "suite"))
import tables as T  # noqa: E402

TYPED = 50   # characters typed in the CR LF documents
ALL = T.ORDER[:4]
VEL = ["velloran"]
rows = []
for scen, size in (("open10", "10 MB CR LF"), ("open50", "50 MB CR LF")):
    rows += [
        ("%s: find in the middle, Return → idle s" % size, scen + ".jsonl", "find1", T.key_to_idle, VEL),
        ("%s: typing %d characters, s to idle" % (size, TYPED), scen + ".jsonl", "type", T.key_to_idle, ALL),
        ("%s: typing, CPU ms per key" % size, scen + ".jsonl", "type", T.per_key(TYPED), ALL),
        ("%s: bold button, s to idle" % size, scen + ".jsonl", "markup", T.key_to_idle, VEL),
        ("%s: Ctrl+End, s to idle" % size, scen + ".jsonl", "end", T.key_to_idle, ALL),
    ]
rows += [
    ("10 MB LF only: find in the middle, Return → idle s", "lf10.jsonl", "find1", T.key_to_idle, VEL),
    ("10 MB LF only: typing 10 characters, s to idle", "lf10.jsonl", "type", T.key_to_idle, ALL),
    ("10 MB LF only: typing, CPU ms per key", "lf10.jsonl", "type", T.per_key(10), ALL),
    ("10 MB LF only: Ctrl+End, s to idle", "lf10.jsonl", "end", T.key_to_idle, ALL),
]
for scen, size in (("line5", "one 5 MB line"), ("line20", "one 20 MB line")):
    rows += [
        ("%s: typing 4 characters, s to idle" % size, scen + ".jsonl", "type", T.key_to_idle, ALL),
        ("%s: typing, CPU ms per key" % size, scen + ".jsonl", "type", T.per_key(4), ALL),
        ("%s: Ctrl+End, s to idle" % size, scen + ".jsonl", "end", T.key_to_idle, ALL),
    ]
rows = [r for r in rows if os.path.exists(os.path.join(R, r[1]))]
print("\n#### Steps after opening (median (min) over the runs; – where a run failed or timed out)\n")
T.step_row_table(rows)
