#!/usr/bin/env python3
"""Counts, for ICU's charset detector (ucsdet) and uchardet, the files of a
corpus (tests/scripts/make_encoding_corpus.py) each gets right and wrong, by
the encoding the file is in. Only the files that are valid both as EUC-JP
and as code page 932 need a detector; they are counted apart.

    tests/scripts/measure_detectors.py FOLDER"""
import ctypes
import ctypes.util
import collections
import os
import sys

icu = ctypes.CDLL(ctypes.util.find_library("icui18n"))
ver = next(v for v in range(60, 90) if hasattr(icu, "ucsdet_open_%d" % v))
f = lambda n: getattr(icu, "%s_%d" % (n, ver))
ucsdet_open, ucsdet_setText, ucsdet_detectAll = f("ucsdet_open"), f("ucsdet_setText"), f("ucsdet_detectAll")
ucsdet_getName, ucsdet_getConfidence = f("ucsdet_getName"), f("ucsdet_getConfidence")
ucsdet_open.restype = ctypes.c_void_p
ucsdet_detectAll.restype = ctypes.POINTER(ctypes.c_void_p)
ucsdet_getName.restype = ctypes.c_char_p
for fn in (ucsdet_setText, ucsdet_detectAll):
    fn.argtypes = None
uch = ctypes.CDLL("libuchardet.so.0")
uch.uchardet_new.restype = ctypes.c_void_p
uch.uchardet_get_charset.restype = ctypes.c_char_p
uch.uchardet_handle_data.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
uch.uchardet_data_end.argtypes = [ctypes.c_void_p]
uch.uchardet_get_charset.argtypes = [ctypes.c_void_p]
uch.uchardet_delete.argtypes = [ctypes.c_void_p]

NAMES = {"SHIFT_JIS": "Shift_JIS", "WINDOWS-31J": "Shift_JIS", "CP932": "Shift_JIS", "EUC-JP": "EUC-JP",
         "UTF-8": "UTF-8", "ISO-2022-JP": "ISO-2022-JP", "UTF-16LE": "UTF-16 LE", "UTF-16BE": "UTF-16 BE"}


def icu_pick(data):
    """ICU's best of Shift_JIS and EUC-JP, with both confidences."""
    err = ctypes.c_int(0)
    d = ucsdet_open(ctypes.byref(err))
    ucsdet_setText(ctypes.c_void_p(d), data, ctypes.c_int32(len(data)), ctypes.byref(err))
    n = ctypes.c_int32(0)
    matches = ucsdet_detectAll(ctypes.c_void_p(d), ctypes.byref(n), ctypes.byref(err))
    conf = {}
    for i in range(n.value):
        m = ctypes.c_void_p(matches[i])
        name = NAMES.get(ucsdet_getName(m, ctypes.byref(err)).decode().upper(), "other")
        conf.setdefault(name, ucsdet_getConfidence(m, ctypes.byref(err)))
    f("ucsdet_close")(ctypes.c_void_p(d))
    s, e = conf.get("Shift_JIS", 0), conf.get("EUC-JP", 0)
    return ("EUC-JP" if e > s else "Shift_JIS" if s > e else "tie"), s, e


def uchardet_pick(data):
    u = uch.uchardet_new()
    uch.uchardet_handle_data(u, data, len(data))
    uch.uchardet_data_end(u)
    name = (uch.uchardet_get_charset(u) or b"").decode().upper()
    uch.uchardet_delete(u)
    return NAMES.get(name, name or "none")


def valid(data, codec):
    try:
        data.decode(codec)
        return True
    except UnicodeDecodeError:
        return False


def main():
    folder = sys.argv[1]
    tally = collections.defaultdict(lambda: collections.Counter())
    for line in open(os.path.join(folder, "MANIFEST.txt"), encoding="utf-8"):
        if line.startswith("#"):
            continue
        name, enc = line.rstrip("\n").split("\t")
        if enc not in ("EUC-JP", "Shift_JIS"):
            continue
        data = open(os.path.join(folder, name), "rb").read()
        if not any(b >= 0x80 for b in data) or valid(data, "utf-8"):
            continue
        both = valid(data, "euc_jp") and valid(data, "cp932")
        group = enc + (" (valid in both)" if both else "")
        tally[group]["files"] += 1
        # As the open decides: EUC-JP only when the bytes are EUC-JP and
        # the detector says so; code page 932 otherwise.
        euc = valid(data, "euc_jp")
        icu, s, e = icu_pick(data)
        icu = "EUC-JP" if euc and icu == "EUC-JP" else "Shift_JIS"
        tally[group]["ucsdet right" if icu == enc else "ucsdet wrong"] += 1
        u = uchardet_pick(data)
        u = "EUC-JP" if euc and u == "EUC-JP" else "Shift_JIS"
        tally[group]["uchardet right" if u == enc else "uchardet wrong"] += 1
        if both and (icu != enc or u != enc):
            print("  %s: ucsdet %s (SJIS %d, EUC %d), uchardet %s" % (name, icu, s, e, u))
    for group, c in sorted(tally.items()):
        print("%-30s files %4d | ucsdet right %4d wrong %4d | uchardet right %4d wrong %4d" % (
            group, c["files"], c["ucsdet right"], c["ucsdet wrong"], c["uchardet right"], c["uchardet wrong"]))


main()
