#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

// The encodings a document may be read and written in, how a file's bytes
// tell which one it is in, and the conversions, each built so that a file
// opened and saved again keeps every byte:
// - a byte that is not of the encoding decodes to U+DC00 + byte and is
//   written back as that byte, as code page 932 does (Cp932.h);
// - a character the encoding cannot hold is written as an HTML character
//   reference (&#x1F600;); a lone surrogate that stands for no byte as
//   &#xFFFD; (UTF-16 alone writes every unit as it is, lone surrogates too).
// Code page 932 is what the rest of the program always had: new documents,
// and every file that is not clearly another encoding.
enum class Charset : unsigned char { Cp932, Utf8, Utf16Le, Utf16Be, EucJp, Iso2022Jp };

struct Encoding {
    Charset charset = Charset::Cp932;
    bool bom = false;   // the file starts with a byte-order mark (UTF-8, UTF-16)

    friend bool operator==(const Encoding &, const Encoding &) = default;
};

namespace Encodings {

using Progress = std::function<void(qint64 done, qint64 total)>;

// The name the status bar and the file dialogs show: "Shift_JIS", "UTF-8",
// "UTF-8 (BOM)", "UTF-16 LE", "UTF-16 BE", "EUC-JP", "ISO-2022-JP".
QString name(Encoding encoding);

// The encodings the file dialogs offer, in the order they list them.
QList<Encoding> choices();

// The encoding the bytes of a whole file are in; the first rule that holds:
// a byte-order mark; valid UTF-8 with a character of more than one byte
// (unless every one of them also reads as two half-width katakana of code
// page 932); 7-bit bytes with ISO-2022-JP escapes; bytes that are EUC-JP
// and that uchardet takes for EUC-JP (or that it cannot tell and whose
// <meta> declares EUC-JP); and code page 932 for everything else. Reads
// the bytes once, and no more of them than it needs.
Encoding detect(QByteArrayView bytes);

// The encoding the user chose for a file, with the byte-order mark the
// file has (UTF-8 and UTF-16).
Encoding chosenFor(Charset charset, QByteArrayView bytes);

// The text of a file's bytes, in `chosen` or in the encoding detect()
// finds (*encoding says which), with the line rules applied (of file lines,
// which a CR or a CR LF ends)
// (TextFile::withLineEnds; to the text in UTF-16). Detection and decoding
// read each byte once: UTF-8 is taken from its first multi-byte sequence,
// and the bytes are found valid as they are decoded (else the other rules
// decide). A file whose bytes were judged to be ISO-2022-JP or EUC-JP but
// that would not be written back as the same bytes is read as code page
// 932. Nothing when the converter fails or the bytes cannot be UTF-16 (an
// odd count).
std::optional<QString> decodeFile(QByteArray bytes, std::optional<Charset> chosen, Encoding *encoding,
                                  const Progress &progress = {});

// The text of bytes in the charset, without a byte-order mark.
std::optional<QString> decode(QByteArrayView bytes, Charset charset, const Progress &progress = {});

// Writes the text (the byte-order mark first when the encoding has one),
// a piece at a time, into sink(data, size), which returns false to stop.
// False when it stopped. *inexact (when given) is set once a character is
// written as something that may read back otherwise (a reference, a
// look-alike, a byte standing for itself): then the file would not read
// back as the text.
bool encode(QStringView text, Encoding encoding, const std::function<bool(const char *, qsizetype)> &sink,
            const Progress &progress = {}, bool *inexact = nullptr);
QByteArray encode(QStringView text, Encoding encoding);

// CR LF in the encoding: the line end a save writes after the text.
QByteArray lineEnd(Charset charset);

// What the <meta> of an HTML file names as its charset (lower case), as
// browsers look for it in the first 1024 bytes; empty when none.
QByteArray declaredCharset(QByteArrayView bytes);

} // namespace Encodings
