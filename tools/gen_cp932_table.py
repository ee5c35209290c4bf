#!/usr/bin/env python3
"""Writes tests/data/cp932_pairs.txt: every two-byte sequence that Python's
cp932 codec decodes as one double-byte character.

One line per such pair, in byte order: the pair, the code point it decodes
to, and, where Windows writes that character back as another pair (the codes
that code page 932 defines twice), that preferred pair. Python's own encoder
keeps the NEC-selected rows 0xED and 0xEE where Windows prefers the IBM rows
0xFA to 0xFC, so the preferred pair comes from iconv's CP932, which writes
what Windows writes. Every pair not listed is not a double-byte character of
the code page."""
import pathlib
import subprocess
import sys

out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                   pathlib.Path(__file__).resolve().parent.parent / "tests/data/cp932_pairs.txt")
rows = []
for lead in range(256):
    for trail in range(256):
        pair = bytes([lead, trail])
        try:
            text = pair.decode("cp932")
        except UnicodeDecodeError:
            continue
        if len(text) == 1:  # not two single-byte characters
            rows.append((pair, text))

# One iconv run over all the characters, one per line (LF is never part of
# a double-byte code).
joined = "\n".join(text for _, text in rows).encode("utf-8")
written = subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP932"], input=joined,
                         check=True, capture_output=True).stdout.split(b"\n")
assert len(written) == len(rows)

lines = []
for (pair, text), back in zip(rows, written):
    line = "%s %04X" % (pair.hex().upper(), ord(text))
    if back != pair:
        assert back.decode("cp932") == text
        line += " " + back.hex().upper()
    lines.append(line)
out.write_text("\n".join(lines) + "\n", encoding="ascii")
print(len(lines), "pairs written to", out, ";", sum(1 for l in lines if l.count(" ") == 2), "written back otherwise")
