#include "platform/desktop/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {
QString &lastPut()
{
    static QString text;
    return text;
}

// Set on the mime data this program hands out; while it owns the clipboard
// or a drag, the data it gets back is that very object.
constexpr char OwnProperty[] = "velloranOwn";
} // namespace

namespace Clipboard {

void SetText(const QString &text)
{
    lastPut() = text;
    QGuiApplication::clipboard()->setMimeData(ownMimeData(text));
}

QString GetText()
{
    return fromForeign(QGuiApplication::clipboard()->mimeData());
}

QMimeData *ownMimeData(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    data->setProperty(OwnProperty, true);
    return data;
}

QString fromForeign(const QMimeData *data)
{
    if (!data || !data->hasText())
        return QString();
    if (data->property(OwnProperty).toBool())
        return data->text();
    return fromForeign(data->text());
}

std::optional<QString> TextForPaste()
{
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
        if (text[i] == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r')))
            out.append(QLatin1Char('\r'));
        out.append(text[i]);
    }
    return out;
}

} // namespace Clipboard
