#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

class QIODevice;

// Conversion between the editor's text and code page 932 (Shift_JIS as
// Windows writes it), built so that nothing is ever lost:
// - a byte that is not code page 932 decodes to U+DC00 + byte and encodes
//   back to that same byte, so a file opened by mistake saves unchanged;
// - a character the code page lacks is written as an HTML character
//   reference (&#x1F600;), one per code point; a lone surrogate that does not
//   stand for a byte is written as &#xFFFD;;
// - the control codes 0x1A, 0x1C and 0x7F stand for themselves;
// - the wave dash, double vertical line, minus, em dash, cent, pound and not
//   signs that input methods outside Windows type are written as the code
//   page's own characters for them.
// The 398 codes the code page defines twice are written in Windows'
// preferred form of the character.
namespace Cp932 {

// How far a conversion has come: done of total (bytes decoded, or
// characters encoded), reported after each piece.
using Progress = std::function<void(qint64 done, qint64 total)>;

// The text of the bytes; nothing only when the converter fails.
std::optional<QString> decode(QByteArrayView bytes, const Progress &progress = {});

QByteArray encode(QStringView text);

// Encodes text straight into out, a piece at a time, without building the
// whole result in memory. False when a write fails.
bool encode(QStringView text, QIODevice &out);

// Encodes text a piece at a time into sink(data, size), which returns false
// to stop. False when it stopped. *inexact (when given) is set once a
// character is written as something that reads back otherwise: a
// reference, an input method's character, a byte standing for itself.
bool encode(QStringView text, const std::function<bool(const char *, qsizetype)> &sink,
            const Progress &progress = {}, bool *inexact = nullptr);

// The number of bytes encode(text) gives, without building them.
qint64 encodedLength(QStringView text);

// True for the characters decode uses for bytes that are not code page 932.
constexpr bool isEscapedByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Lowers the longest span one converter call may take, as ICU's own limit
// does for spans of 2^30 units; returns the limit it replaces.
qsizetype setIcuSpanLimitForTesting(qsizetype units);

// A large text is decoded in shares on several threads at once, each share
// of at least minBytes; threads 0 is as many as the machine has, up to 8.
// Returns the sharing it replaces.
struct DecodeSharing {
    int threads;
    qsizetype minBytes;
};
DecodeSharing setDecodeSharingForTesting(DecodeSharing sharing);

} // namespace Cp932
