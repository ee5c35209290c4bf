#include "platform/RichTextBox.h"

#include "platform/Clipboard.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>

namespace {

// The property of a stand-in's format that carries the original code.
constexpr int OriginalCharProperty = QTextFormat::UserProperty + 1;

// How the document holds the characters it cannot keep as themselves (it
// turns CR, LF and U+2029 into paragraph breaks, and U+FDD0/U+FDD1 into frame
// marks). A bare LF becomes a line separator, which draws as a new line; the
// rare others, and a line separator that really is one, are stored as a
// visible stand-in whose format carries the original code. Lone surrogates
// (bytes no code page could read) are kept as they are and draw as the
// replacement mark.
constexpr char16_t LineSeparator = 0x2028;

QChar standInFor(char16_t c)
{
    switch (c) {
    case u'\r':
        return QChar(0x240D);   // SYMBOL FOR CARRIAGE RETURN
    case 0x2029:
        return QChar(0x00B6);   // PILCROW SIGN
    case LineSeparator:
        return QChar(LineSeparator);
    default:
        return QChar(0xFFFD);
    }
}

QTextCharFormat standInFormat(char16_t original)
{
    QTextCharFormat f;
    f.setProperty(OriginalCharProperty, int(original));
    if (original != LineSeparator) {
        // Marked, so that a character shown by a stand-in is not taken for it.
        f.setForeground(QColor(0xB0, 0x00, 0x00));
        f.setBackground(QColor(0xFF, 0xE0, 0xE0));
    }
    return f;
}

// Text in the document's own terms: CR LF becomes a paragraph break and every
// character the document cannot keep becomes its stand-in. `specials`
// receives the document offsets (relative to the start) of the stand-ins.
QString toDocumentText(const QString &text, QList<QPair<int, char16_t>> *specials)
{
    const qsizetype n = text.size();
    const QChar *p = text.constData();
    // Whether the character at i cannot stand in the document as itself.
    auto special = [&](qsizetype i) {
        const char16_t c = p[i].unicode();
        if (c == u'\r')
            return !(i + 1 < n && p[i + 1] == u'\n');
        if (c == u'\n')
            return !(i > 0 && p[i - 1] == u'\r');
        return c == 0x2029 || c == LineSeparator || c == 0xFDD0 || c == 0xFDD1;
    };
    auto quick = [](char16_t c) {
        return c > u'\r' && c != 0x2029 && c != LineSeparator && c != 0xFDD0 && c != 0xFDD1;
    };
    qsizetype first = 0;
    while (first < n && (quick(p[first].unicode()) || !special(first)))
        ++first;
    if (first == n) {
        // QTextCursor::insertText itself turns each CR LF into one paragraph
        // break; the text is shared, not copied.
        return text;
    }
    QString out(n, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    const char16_t *src = reinterpret_cast<const char16_t *>(p);
    // Every CR LF becomes the paragraph break itself, so that offsets in the
    // result are offsets in the document.
    char16_t *d = dst;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        if (quick(c) || !special(i)) {
            if (c == u'\r' && i + 1 < n && src[i + 1] == u'\n') {
                *d++ = 0x2029;   // CR LF: one paragraph break
                ++i;
            } else {
                *d++ = c;
            }
        } else if (c == u'\n') {
            *d++ = LineSeparator;
        } else {
            specials->append({int(d - dst), c});
            *d++ = standInFor(c).unicode();
        }
    }
    out.truncate(d - dst);
    return out;
}

// Paragraphs longer than this wrap anywhere, not at word boundaries: Qt lays
// a long run without a break opportunity out in time that grows with the
// square of its length (a 20 MB line of NUL bytes would take hours).
constexpr qsizetype longLine = 20000;

// Whether text holds a line (up to a CR LF) longer than longLine.
bool hasLongLine(QStringView text)
{
    qsizetype from = 0;
    while (text.size() - from > longLine) {
        qsizetype end = text.indexOf(u"\r\n", from);
        if (end < 0)
            end = text.size();
        if (end - from > longLine)
            return true;
        from = end + 2;
    }
    return false;
}

// Document layout that honours each paragraph's alignment. The plain text
// layout lays paragraphs out flat and left-aligned; QTextLayout applies the
// alignment of its text option only when it draws and maps x to a cursor, so
// setting it after the base class has laid a paragraph out needs no new
// layout. Painting, hit-testing and the base class's own relayout of an
// edited paragraph all ask for the paragraph's rectangle first, so that is
// the one place to set it; paragraphs never shown get no layout at all. A
// line wider than the view stays left-aligned so its start can be reached.
class AlignedLayout : public QPlainTextDocumentLayout
{
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    QRectF blockBoundingRect(const QTextBlock &block) const override
    {
        const QRectF r = QPlainTextDocumentLayout::blockBoundingRect(block);
        applyAlignment(block);
        return r;
    }

private:
    static void applyAlignment(const QTextBlock &block)
    {
        QTextLayout *tl = block.layout();
        if (!tl)
            return;
        Qt::Alignment want = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (want == 0)
            want = Qt::AlignLeft;
        if (want != Qt::AlignLeft) {
            for (int i = 0; i < tl->lineCount(); ++i) {
                const QTextLine line = tl->lineAt(i);
                if (line.naturalTextWidth() > line.width()) {
                    want = Qt::AlignLeft;
                    break;
                }
            }
        }
        QTextOption option = tl->textOption();
        if ((option.alignment() & Qt::AlignHorizontal_Mask) != want) {
            option.setAlignment(want);
            tl->setTextOption(option);
        }
    }
};

int toAlignmentCode(Qt::Alignment a)
{
    a &= Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignRight)
        return RichTextBox::AlignRight;
    if (a & Qt::AlignHCenter)
        return RichTextBox::AlignCenter;
    return RichTextBox::AlignLeft;
}

} // namespace

RichTextBox::RichTextBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    auto *doc = new QTextDocument(this);
    doc->setDocumentLayout(new AlignedLayout(doc));
    setDocument(doc);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &RichTextBox::emitSelChangeIfMoved);
    connect(this, &QPlainTextEdit::selectionChanged, this, &RichTextBox::emitSelChangeIfMoved);
}

RichTextBox::EditBlock::EditBlock(RichTextBox *box)
    : m_cursor(box->document())
{
    m_cursor.beginEditBlock();
}

RichTextBox::EditBlock::~EditBlock()
{
    m_cursor.endEditBlock();
}

void RichTextBox::emitSelChangeIfMoved()
{
    if (m_settingText)
        return;
    const QTextCursor c = textCursor();
    if (c.anchor() == m_lastAnchor && c.position() == m_lastPosition)
        return;
    m_lastAnchor = c.anchor();
    m_lastPosition = c.position();
    // What is typed next beside a stand-in must not take on its marking.
    QTextCharFormat typing = c.charFormat();
    if (!c.hasSelection() && typing.hasProperty(OriginalCharProperty)) {
        typing.clearProperty(OriginalCharProperty);
        typing.clearForeground();
        typing.clearBackground();
        setCurrentCharFormat(typing);
    }
    emit SelChange();
}

int RichTextBox::TextLength() const
{
    const QTextDocument *doc = document();
    return doc->characterCount() - 1 + (doc->blockCount() - 1);
}

int RichTextBox::toTextPosition(int documentPos) const
{
    const QTextBlock block = document()->findBlock(documentPos);
    return documentPos + (block.isValid() ? block.blockNumber() : document()->blockCount() - 1);
}

int RichTextBox::toDocumentPosition(int textPos) const
{
    const QTextDocument *doc = document();
    if (textPos <= 0)
        return 0;
    // Block k starts at Text position position(k) + k; find the last block
    // starting at or before textPos.
    int lo = 0;
    int hi = doc->blockCount() - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        const QTextBlock b = doc->findBlockByNumber(mid);
        if (b.position() + mid <= textPos)
            lo = mid;
        else
            hi = mid - 1;
    }
    const QTextBlock block = doc->findBlockByNumber(lo);
    const int docPos = textPos - lo;
    // Inside the CR LF that ends the block: the end of its line.
    return qMin(docPos, block.position() + block.length() - 1);
}

QString RichTextBox::textOfRange(int docStart, int docEnd) const
{
    if (docEnd <= docStart)
        return QString();
    QString raw;
    if (docStart == 0 && docEnd >= document()->characterCount() - 1) {
        raw = document()->toRawText();   // ends in the document's own final break
    } else {
        QTextCursor c(document());
        c.setPosition(docStart);
        c.setPosition(docEnd, QTextCursor::KeepAnchor);
        raw = c.selectedText();
    }

    // Stand-ins back to what they stand for, found from the formats of the
    // range's paragraphs.
    QList<QPair<int, char16_t>> originals;
    if (m_mayHoldStandIns) {
        for (QTextBlock b = document()->findBlock(docStart); b.isValid() && b.position() < docEnd; b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment frag = it.fragment();
                if (!frag.charFormat().hasProperty(OriginalCharProperty))
                    continue;
                const auto original = char16_t(frag.charFormat().intProperty(OriginalCharProperty));
                const QChar standIn = standInFor(original);
                const int from = qMax(frag.position(), docStart);
                const int to = qMin(frag.position() + frag.length(), docEnd);
                for (int p = from; p < to; ++p) {
                    if (raw[p - docStart] == standIn)
                        originals.append({p - docStart, original});
                }
            }
        }
    }

    // Paragraph breaks become CR LF (the text grows by one per break), line
    // separators that stand for a bare LF become LF again, and stand-ins
    // their originals. The runs between them are copied whole.
    const qsizetype n = docEnd - docStart;
    const QStringView view = QStringView(raw).left(n);
    const qsizetype breaks = view.count(QChar(0x2029));
    qsizetype nextBreak = breaks ? view.indexOf(QChar(0x2029)) : n;
    qsizetype nextLine = view.indexOf(QChar(LineSeparator));
    if (nextLine < 0)
        nextLine = n;
    if (breaks == 0 && nextLine == n && originals.isEmpty()) {
        raw.truncate(n);
        return raw;
    }
    QString out(n + breaks, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    const char16_t *src = reinterpret_cast<const char16_t *>(raw.constData());
    qsizetype i = 0;
    qsizetype nextOriginal = 0;
    while (i < n) {
        const qsizetype original = nextOriginal < originals.size() ? originals[nextOriginal].first : n;
        const qsizetype stop = qMin(qMin(nextBreak, nextLine), original);
        std::copy(src + i, src + stop, dst);
        dst += stop - i;
        if (stop >= n)
            break;
        if (stop == original) {
            *dst++ = originals[nextOriginal++].second;
        } else if (stop == nextBreak) {
            *dst++ = u'\r';
            *dst++ = u'\n';
        } else {
            *dst++ = u'\n';
        }
        if (stop == nextBreak) {
            nextBreak = view.indexOf(QChar(0x2029), stop + 1);
            if (nextBreak < 0)
                nextBreak = n;
        }
        if (stop == nextLine) {
            nextLine = view.indexOf(QChar(LineSeparator), stop + 1);
            if (nextLine < 0)
                nextLine = n;
        }
        i = stop + 1;
    }
    out.truncate(dst - reinterpret_cast<char16_t *>(out.data()));
    return out;
}

QString RichTextBox::Text() const
{
    return textOfRange(0, document()->characterCount() - 1);
}

void RichTextBox::setText(const QString &text)
{
    QList<QPair<int, char16_t>> specials;
    const QString docText = toDocumentText(text, &specials);
    QTextDocument *doc = document();
    // The caret passes through the new text on its way back to the start;
    // only where it ends counts as a move.
    m_settingText = true;
    // Replacing the whole text starts a new history, as loading a file does.
    doc->setUndoRedoEnabled(false);
    const QTextOption::WrapMode wrap = hasLongLine(text) ? QTextOption::WrapAnywhere
                                                         : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != wrap) {
        doc->clear();   // so that the old text is not laid out again first
        setWordWrapMode(wrap);
    }
    doc->setPlainText(docText);
    if (!specials.isEmpty()) {
        QTextCursor c(doc);
        // One edit: the paragraphs are laid out once, not once per stand-in.
        c.beginEditBlock();
        for (const auto &s : specials) {
            c.setPosition(s.first);
            c.setPosition(s.first + 1, QTextCursor::KeepAnchor);
            c.mergeCharFormat(standInFormat(s.second));
        }
        c.endEditBlock();
    }
    m_mayHoldStandIns = !specials.isEmpty();
    doc->setUndoRedoEnabled(true);
    QTextCursor start(doc);
    setTextCursor(start);
    setCurrentCharFormat(QTextCharFormat());
    m_settingText = false;
    // The text under the caret is new, whether or not the caret moved.
    m_lastAnchor = m_lastPosition = -1;
    emitSelChangeIfMoved();
}

void RichTextBox::replaceText(const QString &text)
{
    QTextCursor c(document());
    {
        EditBlock step(this);   // closed also when there is no memory for the new text
        c.select(QTextCursor::Document);
        insertMapped(c, text);
    }
    m_lastAnchor = m_lastPosition = -1;
    setTextCursor(QTextCursor(document()));
    emitSelChangeIfMoved();
}

void RichTextBox::insertMapped(QTextCursor &cursor, const QString &text)
{
    QList<QPair<int, char16_t>> specials;
    const QString docText = toDocumentText(text, &specials);
    cursor.beginEditBlock();
    // Removed first: with a selection, setCharFormat below would format the
    // selection and leave a stand-in's format on the text inserted.
    cursor.removeSelectedText();
    const int start = cursor.selectionStart();
    QTextCharFormat plain = cursor.charFormat();
    if (plain.hasProperty(OriginalCharProperty)) {
        plain.clearProperty(OriginalCharProperty);
        plain.clearForeground();
        plain.clearBackground();
        cursor.setCharFormat(plain);
    }
    cursor.insertText(docText);
    if (wordWrapMode() != QTextOption::WrapAnywhere
        && (cursor.block().length() > longLine || document()->findBlock(start).length() > longLine
            || hasLongLine(text)))
        setWordWrapMode(QTextOption::WrapAnywhere);
    if (!specials.isEmpty()) {
        m_mayHoldStandIns = true;
        QTextCursor c(document());
        for (const auto &s : specials) {
            c.setPosition(start + s.first);
            c.setPosition(start + s.first + 1, QTextCursor::KeepAnchor);
            c.mergeCharFormat(standInFormat(s.second));
        }
    }
    cursor.endEditBlock();
}

int RichTextBox::SelStart() const
{
    return toTextPosition(textCursor().selectionStart());
}

void RichTextBox::setSelStart(int pos)
{
    pos = qBound(0, pos, TextLength());
    QTextCursor c = textCursor();
    c.setPosition(toDocumentPosition(pos));
    setTextCursor(c);
}

int RichTextBox::SelLength() const
{
    const QTextCursor c = textCursor();
    return toTextPosition(c.selectionEnd()) - toTextPosition(c.selectionStart());
}

void RichTextBox::setSelLength(int length)
{
    select(SelStart(), length);
}

int RichTextBox::CaretPosition() const
{
    return toTextPosition(textCursor().position());
}

void RichTextBox::select(int start, int length)
{
    const int total = TextLength();
    start = qBound(0, start, total);
    const int end = qBound(start, start + qMax(0, length), total);
    QTextCursor c = textCursor();
    c.setPosition(toDocumentPosition(start));
    c.setPosition(toDocumentPosition(end), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

QString RichTextBox::SelText() const
{
    const QTextCursor c = textCursor();
    return textOfRange(c.selectionStart(), c.selectionEnd());
}

void RichTextBox::setSelText(const QString &text)
{
    QTextCursor c = textCursor();
    insertMapped(c, text);
    setTextCursor(c);
}

template <typename Extract>
auto RichTextBox::selCharProperty(Extract extract) const -> std::optional<decltype(extract(QTextCharFormat()))>
{
    using T = decltype(extract(QTextCharFormat()));
    const QTextCursor c = textCursor();
    if (!c.hasSelection())
        return extract(c.charFormat());

    // When every character format the document holds agrees, so does the
    // selection: a uniformly formatted document answers at once.
    const QList<QTextFormat> formats = document()->allFormats();
    std::optional<T> common;
    bool agree = true;
    for (const QTextFormat &f : formats) {
        if (!f.isCharFormat())
            continue;
        const T v = extract(f.toCharFormat());
        if (!common)
            common = v;
        else if (!(*common == v)) {
            agree = false;
            break;
        }
    }
    if (agree && common)
        return common;

    // Otherwise the formats of the selection's runs, each format judged once.
    const int start = c.selectionStart();
    const int end = c.selectionEnd();
    QVarLengthArray<int, 16> seenIndexes;
    std::optional<T> seen;
    for (QTextBlock b = document()->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.position() + frag.length() <= start || frag.position() >= end)
                continue;
            const int index = frag.charFormatIndex();
            if (std::find(seenIndexes.begin(), seenIndexes.end(), index) != seenIndexes.end())
                continue;
            seenIndexes.append(index);
            const T v = extract(formats.value(index).toCharFormat());
            if (!seen)
                seen = v;
            else if (!(*seen == v))
                return std::nullopt;
        }
    }
    return seen ? seen : std::optional<T>(extract(c.charFormat()));
}

template <typename Apply>
void RichTextBox::mergeSelFormat(Apply apply)
{
    QTextCharFormat f;
    apply(f);
    mergeCurrentCharFormat(f);
}

std::optional<bool> RichTextBox::SelBold() const
{
    return selCharProperty([](const QTextCharFormat &f) { return f.fontWeight() >= QFont::Bold; });
}

void RichTextBox::setSelBold(bool on)
{
    mergeSelFormat([on](QTextCharFormat &f) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); });
}

std::optional<bool> RichTextBox::SelItalic() const
{
    return selCharProperty([](const QTextCharFormat &f) { return f.fontItalic(); });
}

void RichTextBox::setSelItalic(bool on)
{
    mergeSelFormat([on](QTextCharFormat &f) { f.setFontItalic(on); });
}

std::optional<bool> RichTextBox::SelUnderline() const
{
    return selCharProperty([](const QTextCharFormat &f) { return f.fontUnderline(); });
}

void RichTextBox::setSelUnderline(bool on)
{
    mergeSelFormat([on](QTextCharFormat &f) { f.setFontUnderline(on); });
}

namespace {
QString familyOf(const QTextCharFormat &f, const QFont &base)
{
    const QStringList families = f.fontFamilies().toStringList();
    return families.isEmpty() ? base.family() : families.first();
}
double sizeOf(const QTextCharFormat &f, const QFont &base)
{
    const double s = f.fontPointSize();
    return s > 0 ? s : base.pointSizeF();
}
} // namespace

std::optional<QString> RichTextBox::SelFontName() const
{
    const QFont base = font();
    return selCharProperty([&base](const QTextCharFormat &f) { return familyOf(f, base); });
}

void RichTextBox::setSelFontName(const QString &family)
{
    mergeSelFormat([&family](QTextCharFormat &f) { f.setFontFamilies({family}); });
}

std::optional<double> RichTextBox::SelFontSize() const
{
    const QFont base = font();
    return selCharProperty([&base](const QTextCharFormat &f) { return sizeOf(f, base); });
}

void RichTextBox::setSelFontSize(double points)
{
    if (points <= 0)
        return;
    mergeSelFormat([points](QTextCharFormat &f) { f.setFontPointSize(points); });
}

std::optional<int> RichTextBox::SelAlignment() const
{
    const QTextCursor c = textCursor();
    const QTextBlock first = document()->findBlock(c.selectionStart());
    const int firstCode = toAlignmentCode(first.blockFormat().alignment());
    if (!c.hasSelection())
        return firstCode;
    // All paragraph formats of the document agree: so do the selection's.
    const QList<QTextFormat> formats = document()->allFormats();
    bool agree = true;
    for (const QTextFormat &f : formats) {
        if (f.isBlockFormat() && toAlignmentCode(f.toBlockFormat().alignment()) != firstCode) {
            agree = false;
            break;
        }
    }
    if (agree)
        return firstCode;
    const QTextBlock last = document()->findBlock(c.selectionEnd());
    const int firstIndex = first.blockFormatIndex();
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        if (b.blockFormatIndex() != firstIndex && toAlignmentCode(b.blockFormat().alignment()) != firstCode)
            return std::nullopt;
        if (b == last)
            break;
    }
    return firstCode;
}

void RichTextBox::setSelAlignment(int alignment)
{
    QTextBlockFormat f;
    switch (alignment) {
    case AlignRight:
        f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        break;
    case AlignCenter:
        f.setAlignment(Qt::AlignHCenter);
        break;
    default:
        f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        break;
    }
    QTextCursor c = textCursor();
    c.mergeBlockFormat(f);
    // The layout only learns of the new alignment when the paragraphs are
    // drawn again.
    viewport()->update();
}

int RichTextBox::Find(const QString &text, qint64 end)
{
    if (text.isEmpty())
        return -1;
    const int caret = CaretPosition();
    const qint64 limit = qMin<qint64>(end, TextLength());
    int found = -1;
    const bool withinLines = !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'))
                             && !text.contains(QChar(LineSeparator)) && !m_mayHoldStandIns;
    if (withinLines) {
        // Paragraph by paragraph, so a find never copies the whole document.
        QTextBlock b = document()->findBlock(textCursor().position());
        int offset = textCursor().position() - b.position();
        for (; b.isValid(); b = b.next(), offset = 0) {
            const int idx = b.text().indexOf(text, offset, Qt::CaseInsensitive);
            if (idx >= 0) {
                found = toTextPosition(b.position() + idx);
                break;
            }
            if (toTextPosition(b.position()) > limit)
                break;
        }
    } else {
        found = int(Text().indexOf(text, caret, Qt::CaseInsensitive));
    }
    if (found < 0 || found + text.size() > limit)
        return -1;
    select(found, int(text.size()));
    return found;
}

QMimeData *RichTextBox::createMimeDataFromSelection() const
{
    // The clipboard carries plain text only.
    auto *data = new QMimeData;
    data->setText(SelText());
    return data;
}

bool RichTextBox::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void RichTextBox::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText())
        return;
    setSelText(Clipboard::fromForeign(source->text()));
}

bool RichTextBox::event(QEvent *e)
{
    // Cut, copy and paste belong to the window's commands, which act on
    // whichever control is active; the control must not take those keys.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(e);
        if (ke->matches(QKeySequence::Cut) || ke->matches(QKeySequence::Copy) || ke->matches(QKeySequence::Paste)) {
            e->ignore();
            return true;
        }
    }
    return QPlainTextEdit::event(e);
}

QVariant RichTextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    QVariant answer = QPlainTextEdit::inputMethodQuery(query);
    // The base answers the caret's rectangle in viewport coordinates, but the
    // input context reads it in this widget's: without the frame's offset the
    // candidate window of the input method stands off the caret.
    if (query == Qt::ImCursorRectangle || query == Qt::ImAnchorRectangle) {
        const QPointF offset = viewport()->pos();
        if (answer.userType() == QMetaType::QRectF)
            answer = answer.toRectF().translated(offset);
        else if (answer.userType() == QMetaType::QRect)
            answer = answer.toRect().translated(offset.toPoint());
    }
    return answer;
}
