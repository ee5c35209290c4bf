#include "platform/text/DocumentBuilder.h"

#include "platform/text/AlignedLayout.h"
#include "platform/text/RichTextBoxParts.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <thread>

namespace {

using DocumentText::Break;
using DocumentText::ParagraphBreak;
using RichTextBoxParts::withBreakKind;

// The kind most of the text's breaks are: the one joinShortLines joins for
// the whole text, given to each piece so that all join the same kind.
Break mostBreaks(QStringView text)
{
    qsizetype crlf = 0;
    qsizetype lf = 0;
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        ++(i > 0 && text[i - 1] == u'\r' ? crlf : lf);
    return crlf >= lf ? Break::CrLf : Break::Lf;
}

// Puts one converted piece in at the cursor, at the document's end.
// `current` is the kind of the break before the cursor's paragraph; the
// paragraphs a ParagraphBreak inside the inserted text starts take the
// format of the one it is in, so a paragraph of another kind is made only
// where a run of breaks changes kind.
class Appender
{
public:
    explicit Appender(QTextCursor &cursor)
        : m_cursor(cursor)
        , m_base(withBreakKind(cursor.blockFormat(), Break::CrLf))
        , m_format(cursor.charFormat())
    {
    }

    void append(const DocumentText::Converted &c)
    {
        const QString &text = c.text;
        if (c.keepsCrLf) {
            // The document makes each CR LF a paragraph of the kind it is in.
            if (c.breaks.isEmpty() || m_current == Break::CrLf) {
                insert(text, 0, text.size());
            } else {
                const qsizetype at = text.indexOf(u"\r\n");
                insert(text, 0, at);
                lineBreak(Break::CrLf);
                insert(text, at + 2, text.size());
            }
            return;
        }
        qsizetype from = 0;   // text before it is in the document
        qsizetype scan = 0;   // the run's first break is at or after it
        for (const DocumentText::BreakRun &run : c.breaks) {
            const qsizetype first = text.indexOf(QChar(ParagraphBreak), scan);
            if (run.kind != m_current) {
                insert(text, from, first);
                lineBreak(run.kind);
                from = first + 1;
            }
            qsizetype last = first;
            for (qsizetype k = 1; k < run.count; ++k)
                last = text.indexOf(QChar(ParagraphBreak), last + 1);
            scan = last + 1;
        }
        insert(text, from, text.size());
    }

    void lineBreak(Break kind)
    {
        m_cursor.insertBlock(withBreakKind(m_base, kind), m_format);
        m_current = kind;
    }

private:
    // Text [from, to) as it is, not copied first.
    void insert(const QString &text, qsizetype from, qsizetype to)
    {
        if (to > from)
            m_cursor.insertText(QString::fromRawData(text.constData() + from, to - from), m_format);
    }

    QTextCursor &m_cursor;
    const QTextBlockFormat m_base;
    const QTextCharFormat m_format;
    Break m_current = Break::CrLf;   // the first paragraph has none; its format has no kind
};

} // namespace

void destroyAside(QTextDocument *document)
{
    if (!document)
        return;
    // Of no thread, it may be destroyed on any; no Qt thread object is left
    // to clean up after it, whichever thread this is.
    document->moveToThread(nullptr);
    std::thread([document] { delete document; }).detach();
}

// Measured on 20 million characters built and taken by a shown control, the
// resident memory at the peak beyond the text: 2 bytes a character for the
// document's text and 440 to 480 a paragraph in documents of short lines
// (each paragraph holds a layout from the start: the control gives every
// paragraph one when it takes a document), 3.6 to 6.4 a character in all
// (lines of 64 and 400 characters, of 10 000, Japanese lines with CR LF and
// with LF, CR LF and LF alternating); asked for with a margin on each. Each
// piece adds at most one paragraph to those a whole text makes.
qint64 DocumentBuilder::memoryToBuild(QStringView text)
{
    const qsizetype paragraphs = DocumentText::paragraphsAtMost(text) + text.size() / DefaultPiece + 1;
    return 3 * text.size() + 16 * text.count(u'\n') + 400 * paragraphs;
}

DocumentBuilder::DocumentBuilder(const QTextDocument *like)
    : m_font(like->defaultFont())
    , m_option(like->defaultTextOption())
    , m_margin(like->documentMargin())
{
}

std::optional<BuiltDocument> DocumentBuilder::build(const QString &text, QThread *to, const std::atomic<bool> *stop,
                                                    const std::function<void(qint64 done, qint64 total)> &progress,
                                                    qsizetype piece) const
{
    auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    BuiltDocument out;
    out.document.reset(new QTextDocument);
    QTextDocument *doc = out.document.get();
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(m_margin);

    const qsizetype n = text.size();
    const qint64 total = n + n / 4;
    DocumentText::Converted &all = out.converted;
    const Break joinKind = mostBreaks(text);
    bool keepsCrLf = true;
    bool anyJoined = false;
    // Per paragraph so far, its JoinedBreaks.
    std::vector<qint8> joinedCounts{0};
    {
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        Appender appender(cursor);
        piece = std::max<qsizetype>(piece, 1);
        qsizetype start = 0;
        while (start < n) {
            if (stopped())
                return std::nullopt;
            // Up to the first line end from a piece on; that break is made
            // here, between two pieces, so that no paragraph holds lines of both.
            qsizetype nl = start + piece < n ? text.indexOf(u'\n', start + piece - 1) : -1;
            qsizetype end = nl < 0 ? n : nl;
            Break between = Break::Lf;
            if (nl >= 0 && nl > start && text[nl - 1] == u'\r') {
                --end;
                between = Break::CrLf;
            }
            const QString part = QString::fromRawData(text.constData() + start, end - start);
            DocumentText::Converted c = DocumentText::toDocument(part);
            keepsCrLf = keepsCrLf && c.keepsCrLf;
            out.shaped = out.shaped || DocumentText::needsShaping(part);
            DocumentText::joinShortLines(c, joinKind);
            const int at = cursor.position();
            appender.append(c);
            for (const DocumentText::StandIn &s : c.standIns) {
                QTextCursor mark(doc);
                mark.setPosition(at + int(s.offset));
                mark.setPosition(at + int(s.offset) + 1, QTextCursor::KeepAnchor);
                mark.mergeCharFormat(RichTextBoxParts::standInFormat(s.original));
            }
            out.standIns = out.standIns || !c.standIns.isEmpty();
            for (const DocumentText::BreakRun &r : c.breaks)
                DocumentText::appendBreak(all.breaks, r.kind, r.count);
            // The piece's first paragraph goes on the one the cursor is in.
            const qsizetype paragraphs = c.joined ? qsizetype(c.joinedCounts.size()) : 1 + [&c] {
                qsizetype k = 0;
                for (const DocumentText::BreakRun &r : c.breaks)
                    k += r.count;
                return k;
            }();
            anyJoined = anyJoined || c.joined.has_value();
            joinedCounts.back() = qint8(joinedCounts.back() + (c.joined ? c.joinedCounts[0] : 0));
            for (qsizetype k = 1; k < paragraphs; ++k)
                joinedCounts.push_back(c.joined ? c.joinedCounts[size_t(k)] : 0);
            if (nl >= 0) {
                appender.lineBreak(between);
                DocumentText::appendBreak(all.breaks, between);
                joinedCounts.push_back(0);
                keepsCrLf = keepsCrLf && between == Break::CrLf;
                start = nl + 1;
            } else {
                start = n;
            }
            if (progress)
                progress(start, total);
        }
        cursor.endEditBlock();
    }
    if (anyJoined) {
        all.joined = joinKind;
        all.joinedCounts = std::move(joinedCounts);
    }
    // Read over the whole text: a line runs up to a CR LF, across bare LFs.
    out.longLines = !keepsCrLf && RichTextBoxParts::hasLongLine(text);

    // Set before the document has a layout, so that nothing is laid out
    // again: the control's font, shaped only when the text needs it (as
    // RichTextBox::applyShaping sets it), and its text option, wrapping as
    // setText has it wrap.
    QFont font = m_font;
    const auto rest = QFont::StyleStrategy(font.styleStrategy() & ~QFont::PreferNoShaping);
    font.setStyleStrategy(out.shaped ? rest : QFont::StyleStrategy(rest | QFont::PreferNoShaping));
    doc->setDefaultFont(font);
    QTextOption option = m_option;
    option.setWrapMode(out.longLines ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    if (stopped())
        return std::nullopt;
    doc->setDocumentLayout(new AlignedLayout(doc));
    if (progress)
        progress(n + n / 8, total);
    // The control, given the document, walks every paragraph and gives each
    // a QTextLayout it then clears: made here, the walk there does not
    // allocate, and costs a third as long.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        b.layout();
    if (progress)
        progress(total, total);
    doc->setUndoRedoEnabled(true);
    doc->moveToThread(to);
    return out;
}
