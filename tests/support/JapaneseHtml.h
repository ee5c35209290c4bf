#pragma once
#include <QByteArray>
#include <QString>

// Deterministic Japanese HTML for benchmarks, in code page 932: lines of
// markup followed by 28 characters of kana, kanji and punctuation and a
// closing tag, each ended by `lineEnd` (empty gives one long line), until
// about `bytes` bytes.
QByteArray japaneseHtml(qsizetype bytes, const QString &lineEnd);
