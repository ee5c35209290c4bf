#!/usr/bin/env python3
"""Writes the encoding corpus: small Japanese pages in each encoding, their
bytes made by Python's codecs, and MANIFEST.txt naming what each file is.

    tests/scripts/make_encoding_corpus.py tests/data/encodings

With --many N it writes N excerpts of every kind instead (for measuring
detectors; not committed)."""
import os
import random
import sys

PROSE = [
    "今日は朝から雨が降っていたので、駅まで歩くのをやめてバスに乗りました。",
    "このページでは、ホームページの作り方を初めての方にもわかるように説明します。",
    "見出しや段落、画像、リンクといった基本的なタグを覚えれば、簡単なページはすぐに書けます。",
    "東京都の天気は晴れのち曇り、最高気温は二十八度の予想です。",
    "私たちの会社は、地域の皆様に愛される店づくりを目指しています。",
    "お問い合わせは、下記のメールアドレスまでお気軽にどうぞ。",
    "新しい商品のご案内：春の新作が入荷しました。数に限りがありますのでお早めに。",
    "更新履歴　掲示板を移転しました。リンクの変更をお願いいたします。",
    "夏休みの自由研究として、近所の川に住む生き物を調べてまとめました。",
    "文字化けする場合は、ブラウザの文字コードの設定を確かめてください。",
    "カタカナの言葉、たとえばコンピュータやインターネット、ソフトウェアもよく使われます。",
    "古い日記を読み返すと、その頃の気持ちがよみがえってきて不思議な感じがします。",
]
HALF = "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝｰﾞﾟ｡｢｣､･"
HALF_WORDS = ["ﾃｽﾄ", "ｺﾝﾋﾟｭｰﾀ", "ｲﾝﾀｰﾈｯﾄ", "ﾎｰﾑﾍﾟｰｼﾞ", "ｿﾌﾄｳｪｱ", "ｶﾀｶﾅ", "ﾒｰﾙ", "ｹﾞｰﾑ"]
# In code page 932 only: NEC row 13, NEC-selected and IBM extensions, symbols.
CP932_SYMBOLS = "①②③⑩Ⅰⅱ㈱㌔㍉≒≡∫∮√⊥∠∵∩∪¬～－∥￠￡髙﨑德神"


# Python writes the characters code page 932 has twice (NEC-selected and IBM
# extensions) in their NEC-selected form; Windows, and the program, in the
# IBM form. The files hold the form that is written back.
IBM_FORM = {}
for lead in (0xFA, 0xFB, 0xFC):
    for trail in range(0x40, 0xFD):
        try:
            IBM_FORM.setdefault(bytes([lead, trail]).decode("cp932"), bytes([lead, trail]))
        except UnicodeDecodeError:
            pass


def cp932(text):
    out = bytearray()
    for ch in text:
        b = ch.encode("cp932")
        out += IBM_FORM[ch] if b[0] in (0xED, 0xEE) and ch in IBM_FORM else b
    return bytes(out)


def page(body_lines, charset=None, nl="\r\n"):
    head = ["<HTML>", "<HEAD>"]
    if charset:
        head.append('<META http-equiv="Content-Type" content="text/html; charset=%s">' % charset)
    head += ["<TITLE>" + body_lines[0][:12] + "</TITLE>", "</HEAD>", "<BODY>"]
    lines = head + ["<P>" + l + "</P>" for l in body_lines] + ["</BODY>", "</HTML>"]
    return nl.join(lines) + nl


def prose(rng, n):
    return [rng.choice(PROSE) for _ in range(n)]


def kinds(rng, size):
    """(name, encoding in MANIFEST, bytes) for one excerpt of every kind."""
    n = max(1, size)
    out = []
    out.append(("utf8_page", "UTF-8", page(prose(rng, n)).encode("utf-8")))
    sym = prose(rng, n) + ["記号：①≒∫√～－", "한국어 문장도 들어 있습니다: 안녕하세요"]
    out.append(("utf8_symbols", "UTF-8", page(sym, "utf-8").encode("utf-8")))
    out.append(("utf8_bom", "UTF-8 (BOM)", b"\xef\xbb\xbf" + page(prose(rng, n)).encode("utf-8")))
    out.append(("utf16le_bom", "UTF-16 LE", b"\xff\xfe" + page(sym).encode("utf-16-le")))
    out.append(("utf16be_bom", "UTF-16 BE", b"\xfe\xff" + page(prose(rng, n)).encode("utf-16-be")))
    out.append(("eucjp_page", "EUC-JP", page(prose(rng, n)).encode("euc_jp")))
    out.append(("eucjp_meta", "EUC-JP", page(prose(rng, n), "EUC-JP").encode("euc_jp")))
    out.append(("eucjp_halfwidth", "EUC-JP",
                page(prose(rng, n) + [" ".join(HALF_WORDS)]).encode("euc_jp")))
    out.append(("iso2022jp_page", "ISO-2022-JP", page(prose(rng, n)).encode("iso2022_jp")))
    out.append(("iso2022jp_mail", "ISO-2022-JP",
                ("件名: " + rng.choice(PROSE) + "\r\n\r\n" + "\r\n".join(prose(rng, n)) + "\r\n").encode("iso2022_jp")))
    out.append(("cp932_page", "Shift_JIS", cp932(page(prose(rng, n)))))
    out.append(("cp932_meta", "Shift_JIS", cp932(page(prose(rng, n), "Shift_JIS"))))
    dense = ["".join(rng.choice(HALF) for _ in range(40)) for _ in range(n)]
    out.append(("cp932_halfwidth", "Shift_JIS", cp932(page(dense))))
    words = [" ".join(rng.choice(HALF_WORDS) for _ in range(8)) for _ in range(n)]
    out.append(("cp932_halfwords", "Shift_JIS", cp932(("\r\n".join(words) + "\r\n"))))
    syms = ["".join(rng.choice(CP932_SYMBOLS) for _ in range(20)) for _ in range(n)]
    out.append(("cp932_symbols", "Shift_JIS", cp932(page(syms))))
    # Bytes no code page 932 character uses: kept as they are.
    raw = cp932(page(prose(rng, n)))
    cut = len(raw) // 2
    out.append(("cp932_undecodable", "Shift_JIS", raw[:cut] + b"\x80\xa0\xfd\xfe\xff\x85" + raw[cut:]))
    return out


def shorts():
    """Very short files: where a detector has least to go on."""
    texts = ["あ", "漢字", "ﾃｽﾄ", "ﾃｽﾄｱ", "ｱｲｳ", "ｶﾅ", "日本", "表示", "ソ", "ー", "①", "髙", "～",
             "テスト", "こんにちは", "ﾎｰﾑﾍﾟｰｼﾞ", "瑤", "鐃"]
    out = []
    for i, t in enumerate(texts):
        out.append(("cp932_short%02d" % i, "Shift_JIS", cp932((t + "\r\n"))))
    out.append(("ascii_only", "Shift_JIS", page(["Hello, world."]).encode("ascii")))
    out.append(("empty", "Shift_JIS", b""))
    return out


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "MANIFEST.txt"), "w", encoding="utf-8") as m:
        m.write("# file, then the encoding it is in (as the status bar names it)\n")
        for name, enc, data in files:
            with open(os.path.join(folder, name + ".html"), "wb") as f:
                f.write(data)
            m.write("%s.html\t%s\n" % (name, enc))


def main():
    args = sys.argv[1:]
    many = 0
    if args and args[0] == "--many":
        many = int(args[1])
        args = args[2:]
    folder = args[0] if args else "."
    rng = random.Random(932)
    files = []
    if many:
        for i in range(many):
            size = rng.choice([1, 1, 2, 3, 5, 10, 30])
            files += [("%s_%03d" % (name, i), enc, data) for name, enc, data in kinds(rng, size)]
    else:
        for size, tag in ((2, "s"), (40, "l")):
            files += [("%s_%s" % (name, tag), enc, data) for name, enc, data in kinds(rng, size)]
    files += shorts()
    write(folder, files)


if __name__ == "__main__":
    main()
