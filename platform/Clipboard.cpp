/*
 * Exchanges text with the system clipboard, giving each bare LF a CR unless the text equals what
 * SetText last stored.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
QString &lastPut()
{
    static QString text;
    return text;
}
} // namespace

namespace Clipboard {

void SetText(const QString &text)
{
    lastPut() = text;
    QGuiApplication::clipboard()->setText(text);
}

QString GetText()
{
    return fromForeign(QGuiApplication::clipboard()->text());
}

std::optional<QString> TextForPaste()
{
    // A failed wait gives nullopt, which a caller can tell from the empty string of an empty
    // clipboard.
    if (!ownerAnswers(2000))
        return std::nullopt;
    return GetText();
}

QString fromForeign(const QString &text)
{
    if (text == lastPut() || !text.contains(QLatin1Char('\n')))
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An LF already after a CR is left alone: "a\nb\r\nc" becomes "a\r\nb\r\nc".
        if (text[i] == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r')))
            out.append(QLatin1Char('\r'));
        out.append(text[i]);
    }
    return out;
}

} // namespace Clipboard
