#pragma once
#include "platform/text/DocumentText.h"

#include <QFont>
#include <QTextOption>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTextDocument;
class QThread;

// Destroys the document on a thread of its own, which ends with it: freeing
// a large document takes as long as a good part of building it. Call on the
// document's thread; it must have no parent and no connections left.
void destroyAside(QTextDocument *document);
struct DestroyAside {
    void operator()(QTextDocument *document) const { destroyAside(document); }
};

// A whole text made into a document of the editing control, the way
// RichTextBox::setText makes it, with its layout, ready for
// RichTextBox::adoptDocument. Built on a thread of its own, it costs the
// window's thread nothing until it is handed over whole.
struct BuiltDocument {
    // Its thread is the one given to the build; no parent. Not taken, it
    // is destroyed aside.
    std::unique_ptr<QTextDocument, DestroyAside> document;
    // The breaks and joined lines of the whole document; its text is empty.
    DocumentText::Converted converted;
    bool standIns = false;    // some character is held by a stand-in
    bool longLines = false;   // some line is too long to wrap at word boundaries
    bool shaped = false;      // some character needs shaping
};

class DocumentBuilder
{
public:
    // Takes what the new document must share with the control's document
    // (font, tab stops, margin): read on the window's thread.
    explicit DocumentBuilder(const QTextDocument *like);

    // Characters of Text converted and put in at a time, ending at a line's
    // end (a longer line goes whole): the converted copy of the text never
    // holds more than this.
    static constexpr qsizetype DefaultPiece = 1 << 20;

    // No less than the memory a build of `text` and the control taking the
    // document hold at their peak beyond `text` itself: the document, its
    // paragraphs with their layouts, the piece being converted.
    static qint64 memoryToBuild(QStringView text);

    // Builds the document of `text` and hands it to thread `to`. Tells
    // `progress` how far it has come after each piece and each step after
    // them, done of total (a character of Text is a step; the paragraphs'
    // layouts at the end take a quarter as many); gives up, with nothing,
    // soon after `stop` is set. Call on any one thread; `text` must stay
    // unchanged meanwhile.
    std::optional<BuiltDocument> build(const QString &text, QThread *to, const std::atomic<bool> *stop = nullptr,
                                       const std::function<void(qint64 done, qint64 total)> &progress = {},
                                       qsizetype piece = DefaultPiece) const;

private:
    QFont m_font;
    QTextOption m_option;
    qreal m_margin;
};
