#!/usr/bin/env python3
"""Markdown tables from bench_control's JSON output (--benchmark_out=FILE
--benchmark_out_format=json): one row per document, and the ratios the
editing control is held to. With two files, before and after side by side.
Repeated runs (--benchmark_repetitions=N) count by their median.
  control_table.py RESULTS.json [MORE.json ...]          one table (files merged)
  control_table.py --before A.json [...] --after B.json [...]"""
import json, re, sys

COLS = [("Open", "open ms", lambda b: ms(b)),
        ("IdleCpu", "CPU at rest, s/s", lambda b: b.get("cpu_per_s")),
        ("Text", "Text() ms", lambda b: ms(b)),
        ("SelStartAtEnd", "SelStart ns", lambda b: ns(b)),
        ("PositionAtEnd", "position at end ns", lambda b: ns(b)),
        ("Type", "type 1 key ms", lambda b: ms(b)),
        ("Bold", "bold ms", lambda b: ms(b)),
        ("Enter", "Enter ms", lambda b: ms(b)),
        ("SelStartAfterEnter", "first read after Enter us", lambda b: ms(b) * 1e3),
        ("BackspaceJoin", "joining Backspace ms", lambda b: ms(b))]
SCALE = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
ENDS = ["crlf", "lf", "oneline"]
SIZES = ["10KB", "1MB", "10MB", "20MB", "50MB"]


def ms(b):
    return b["real_time"] * SCALE[b["time_unit"]]


def ns(b):
    return ms(b) * 1e6


def load(files):
    res = {}
    for f in files:
        for b in json.load(open(f))["benchmarks"]:
            # With --benchmark_repetitions, the median of the repetitions.
            aggregate = b.get("run_type") == "aggregate"
            if aggregate and b.get("aggregate_name") != "median":
                continue
            m = re.match(r"BM_(\w+)/(\w+)/(\d+[KM]B)", b["name"])
            key = m and (m.group(1), m.group(2), m.group(3))
            if m and not b.get("error_occurred") and (aggregate or key not in res):
                res[key] = b
    return res


def val(res, col, ends, size):
    name, _, fn = col
    b = res.get((name, ends, size))
    return None if b is None else fn(b)


def fmt(v):
    if v is None:
        return "–"
    if v == 0:
        return "0"
    if abs(v) >= 100:
        return "%.0f" % v
    if abs(v) >= 1:
        return "%.3g" % v
    return "%.2g" % v


def rows(res):
    for size in SIZES:
        for ends in ENDS:
            vals = [val(res, c, ends, size) for c in COLS]
            if any(v is not None for v in vals):
                yield "%s %s" % (size, ends), vals


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def ratios(res):
    out = []
    for size in ("1MB", "10MB", "50MB"):
        for ends in ("lf", "oneline"):
            out.append(("open %s %s / crlf%s" % (size, ends, " (≤ 1.2)" if ends == "lf" else ""),
                        ratio(val(res, COLS[0], ends, size), val(res, COLS[0], "crlf", size))))
            for c in (COLS[5], COLS[6]):
                out.append(("%s %s %s / crlf (≤ 1.5)" % (c[0].lower(), size, ends),
                            ratio(val(res, c, ends, size), val(res, c, "crlf", size))))
    out.append(("open 20MB oneline / crlf (≤ 2)", ratio(val(res, COLS[0], "oneline", "20MB"), val(res, COLS[0], "crlf", "20MB"))))
    for ends in ENDS:
        for c in (COLS[5], COLS[6]):
            out.append(("%s 50MB / 10KB, %s (≤ 2)" % (c[0].lower(), ends),
                        ratio(val(res, c, ends, "50MB"), val(res, c, ends, "10KB"))))
    return out


def main():
    a = sys.argv[1:]
    if "--before" in a:
        i, j = a.index("--before"), a.index("--after")
        before, after = load(a[i + 1:j]), load(a[j + 1:])
        print("| document | " + " | ".join("%s before | after" % c[1] for c in COLS) + " |")
        print("|---|" + "---|---|" * len(COLS))
        keys = dict(rows(before))
        keys.update(dict(rows(after)))
        for size in SIZES:
            for ends in ENDS:
                k = "%s %s" % (size, ends)
                if k not in keys:
                    continue
                cells = []
                for c in COLS:
                    cells += [fmt(val(before, c, ends, size)), fmt(val(after, c, ends, size))]
                print("| %s | %s |" % (k, " | ".join(cells)))
        print("\n| ratio | before | after |\n|---|---|---|")
        for (lab, b), (_, n) in zip(ratios(before), ratios(after)):
            print("| %s | %s | %s |" % (lab, fmt(b), fmt(n)))
        return
    res = load(a)
    print("| document | " + " | ".join(c[1] for c in COLS) + " |")
    print("|---|" + "---|" * len(COLS))
    for k, vals in rows(res):
        print("| %s | %s |" % (k, " | ".join(fmt(v) for v in vals)))
    print("\n| ratio | value |\n|---|---|")
    for lab, v in ratios(res):
        print("| %s | %s |" % (lab, fmt(v)))


main()
