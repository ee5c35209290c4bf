#pragma once
#include <QString>
#include <optional>

class QMimeData;

// The system clipboard, text only. A text put is got back unchanged.
namespace Clipboard {
void SetText(const QString &text);
// The clipboard's text; empty when it holds none. Text that another
// program put there has its bare LF line ends read as CR LF, the line end
// of our documents. (Its lines are the other program's, which a bare LF
// ends too: shown lines.)
QString GetText();
// The text for a paste: nothing when another program holds the clipboard
// but does not answer within two seconds (a paste then changes nothing),
// else as GetText.
std::optional<QString> TextForPaste();
// False when another program holds the clipboard and gives no answer
// within `timeoutMs`; true when it answers, or when nobody else holds it.
bool ownerAnswers(int timeoutMs);
// `text` as it should enter a document: unchanged when it is what this
// program last put on the clipboard, else with bare LFs turned into CR LF.
QString fromForeign(const QString &text);
// Plain text that this program hands out (copy, drag): marked as its own,
// so that it comes back unchanged wherever it is pasted or dropped in it.
QMimeData *ownMimeData(const QString &text);
// The text of `data` as it should enter a document (see fromForeign).
QString fromForeign(const QMimeData *data);
}
