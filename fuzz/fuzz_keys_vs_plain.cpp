// Every key and every input-method event gives the editing control the same
// text, caret, selection and undo steps as a plain QPlainTextEdit holding the
// same text with each line a paragraph, whatever the line ends (CR LF, bare
// LF, both) and however the control holds the paragraphs (cut by soft
// breaks, lines joined into one). The documents are made of short lines of
// words, tags and Japanese, and of long lines, with and without spaces, long
// enough to be cut. After each key the two are compared; on a difference the
// run stops with the document, the keys so far and what differs.
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "platform/text/AlignedLayout.h"
#include "platform/text/RichTextBox.h"

namespace {

// ---------------------------------------------------------------------------
// Where the control differs from a plain editor on purpose. Nothing else
// may differ.
//
// 1. Return and Shift+Return both write the program's line end, a CR LF, as
//    one step: the plain editor gets a paragraph break put in place of its
//    selection in one edit block for both (Shift+Return would make it a line
//    separator, and its own Return leaves an empty second step to undo),
//    and every line end it makes counts as a CR LF.
// 2. Cut, copy and paste keys belong to the window's commands, not to the
//    control (and what the clipboard carries has rules of its own): they are
//    not pressed here.
// 3. Rows: joined lines are one paragraph of several rows, in which Qt's
//    Up, Down and Page keys land elsewhere than over paragraphs of a line
//    each (a plain editor holding that same paragraph lands where the
//    control does), and the Page keys, which Qt moves by paragraphs, count
//    every paragraph. The keys that move by rows (Up, Down, Home, End) are
//    compared where the rows they pass start at the same places in both and
//    hold no joined lines: a long line cut by soft breaks shows one
//    paragraph's rows. The Page keys are compared where every line is one
//    row in both. Elsewhere the plain editor is given the control's
//    selection and the net goes on. Not compared either: a column falling
//    exactly between two characters of a row (Qt picks the one after or
//    before by how it split the paragraph into runs), and a row where a
//    word cut by a soft break did not fit the rest of a row (the piece
//    before the cut keeps the word's first part, one paragraph moves all of
//    the word to the next row).
// 4. Characters the control holds by stand-ins (line and paragraph
//    separators, controls) are never typed: what the plain editor makes of
//    them is not Text. (fuzz_richtextbox covers them.)
constexpr bool everyNewLineEndIsCrLf = true;
void plainReturn(QPlainTextEdit &plain)
{
    QTextCursor c = plain.textCursor();
    c.beginEditBlock();
    c.removeSelectedText();
    c.insertBlock();
    c.endEditBlock();
    plain.setTextCursor(c);
}
// ---------------------------------------------------------------------------

struct Key {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char16_t *text;
    bool byRows;   // difference 3
};

constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto None = Qt::NoModifier;
const Key keys[] = {
    {"a", Qt::Key_A, None, u"a", false},
    {"space", Qt::Key_Space, None, u" ", false},
    {"<", Qt::Key_Less, None, u"<", false},
    {"あ", Qt::Key_unknown, None, u"あ", false},
    {"。", Qt::Key_unknown, None, u"。", false},
    {"Tab", Qt::Key_Tab, None, u"\t", false},
    {"Return", Qt::Key_Return, None, u"\r", false},
    {"Shift+Return", Qt::Key_Return, Shift, u"\r", false},
    {"BackSpace", Qt::Key_Backspace, None, u"\b", false},
    {"Delete", Qt::Key_Delete, None, u"\x7f", false},
    {"Ctrl+BackSpace", Qt::Key_Backspace, Ctrl, u"", false},
    {"Ctrl+Delete", Qt::Key_Delete, Ctrl, u"", false},
    {"Left", Qt::Key_Left, None, u"", false},
    {"Right", Qt::Key_Right, None, u"", false},
    {"Shift+Left", Qt::Key_Left, Shift, u"", false},
    {"Shift+Right", Qt::Key_Right, Shift, u"", false},
    {"Ctrl+Left", Qt::Key_Left, Ctrl, u"", false},
    {"Ctrl+Right", Qt::Key_Right, Ctrl, u"", false},
    {"Ctrl+Shift+Left", Qt::Key_Left, Ctrl | Shift, u"", false},
    {"Ctrl+Shift+Right", Qt::Key_Right, Ctrl | Shift, u"", false},
    {"Up", Qt::Key_Up, None, u"", true},
    {"Down", Qt::Key_Down, None, u"", true},
    {"Shift+Up", Qt::Key_Up, Shift, u"", true},
    {"Shift+Down", Qt::Key_Down, Shift, u"", true},
    {"Home", Qt::Key_Home, None, u"", true},
    {"End", Qt::Key_End, None, u"", true},
    {"Shift+Home", Qt::Key_Home, Shift, u"", true},
    {"Shift+End", Qt::Key_End, Shift, u"", true},
    {"Ctrl+Home", Qt::Key_Home, Ctrl, u"", false},
    {"Ctrl+End", Qt::Key_End, Ctrl, u"", false},
    {"Ctrl+Shift+Home", Qt::Key_Home, Ctrl | Shift, u"", false},
    {"Ctrl+Shift+End", Qt::Key_End, Ctrl | Shift, u"", false},
    {"PageUp", Qt::Key_PageUp, None, u"", true},
    {"PageDown", Qt::Key_PageDown, None, u"", true},
    {"Shift+PageDown", Qt::Key_PageDown, Shift, u"", true},
    {"Ctrl+A", Qt::Key_A, Ctrl, u"\x01", false},
    {"Ctrl+Z", Qt::Key_Z, Ctrl, u"\x1a", false},
    {"Ctrl+Shift+Z", Qt::Key_Z, Ctrl | Shift, u"\x1a", false},
    {"Ctrl+Y", Qt::Key_Y, Ctrl, u"\x19", false},
};
constexpr int keyCount = int(sizeof keys / sizeof keys[0]);

bool isUndoOrRedo(const Key &k) { return k.key == Qt::Key_Z || k.key == Qt::Key_Y; }

int word(FuzzInput &in)
{
    const int low = in.byte();
    return low | (in.byte() << 8);
}

// A document: short lines of words, tags and Japanese, empty lines, and
// long lines (300 to 2 850 characters) of words and tags, of one letter
// (one word to Qt), of kanji and s with a comma now and then. Line ends all
// CR LF, all bare LF, or mixed.
QString makeDocument(FuzzInput &in)
{
    static const char16_t shortAlphabet[] = u"ab <p></p>s日本語あ。、x";
    static const QString tokens[] = {QStringLiteral("<p>"), QStringLiteral("word"), QStringLiteral("</p>"),
                                     QStringLiteral(" "), QStringLiteral("日本語"), QStringLiteral("tag"),
                                     QStringLiteral(" "), QStringLiteral("。")};
    const int lines = 1 + in.byte() % 16;
    const uint8_t ends = in.byte() % 4;   // 0 CR LF, 1 bare LF, else mixed
    QString doc;
    for (int i = 0; i < lines; ++i) {
        const uint8_t kind = in.byte();
        const int length = 300 + 10 * in.byte();
        uint32_t seed = 0x9E3779B9u * uint32_t(in.byte() + 1);
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 16; };
        switch (kind % 8) {
        case 0:
            break;
        case 4: {   // words and tags
            QString line;
            while (line.size() < length)
                line += tokens[next() % 8];
            doc += line;
            break;
        }
        case 5:   // one word, no break opportunity but between letters
            doc += QString(length, (kind & 8) ? QChar(u's') : QChar(u'本'));
            break;
        case 6: {   // kanji and s, a comma now and then
            QString line;
            while (line.size() < length)
                line += (next() % 40 == 0) ? QChar(u'、') : QChar(shortAlphabet[10 + next() % 4]);
            doc += line;
            break;
        }
        default: {
            const int n = in.byte() % 40;
            for (int k = 0; k < n; ++k)
                doc += QChar(shortAlphabet[in.byte() % (sizeof shortAlphabet / 2 - 1)]);
        }
        }
        if (i + 1 == lines && (in.byte() & 1))
            break;   // no line end after the last line
        const bool crlf = ends == 0 || (ends != 1 && (in.byte() & 1));
        doc += crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    }
    return doc;
}

// Long text shown short: runs of one character as "s×513", line ends as
// \r and \n.
QString shown(const QString &s)
{
    QString out;
    for (qsizetype i = 0; i < s.size();) {
        qsizetype j = i;
        while (j < s.size() && s[j] == s[i])
            ++j;
        const QString c = s[i] == u'\r' ? QStringLiteral("\\r") : s[i] == u'\n' ? QStringLiteral("\\n")
                                                                                  : QString(s[i]);
        if (j - i > 4)
            out += c + QStringLiteral("×%1").arg(j - i);
        else
            for (qsizetype k = i; k < j; ++k)
                out += c;
        i = j;
    }
    return out;
}

// The plain editor and the kind of each of its line ends.
struct Plain {
    QPlainTextEdit *edit = nullptr;
    std::vector<bool> crlf;   // per paragraph break, in order
    // The kinds as they were after each step of the undo history, so that
    // undo and redo give them back, and the steps to undo now.
    std::vector<std::vector<bool>> crlfAfterStep;
    int steps = 0;

    QString text() const { return edit->document()->toPlainText(); }

    QString expectedText() const
    {
        const QString plain = text();
        QString out;
        out.reserve(plain.size() + qsizetype(crlf.size()));
        size_t k = 0;
        for (QChar c : plain) {
            if (c == u'\n' && k < crlf.size() && crlf[k++])
                out += u'\r';
            out += c;
        }
        return out;
    }
    int toText(int plainPos) const
    {
        const QString plain = text();
        int pos = plainPos;
        size_t k = 0;
        for (int i = 0; i < plainPos && i < plain.size(); ++i) {
            if (plain[i] == u'\n' && k < crlf.size() && crlf[k++])
                ++pos;
        }
        return pos;
    }
    int toPlain(int textPos) const
    {
        const QString plain = text();
        int t = 0;
        size_t k = 0;
        for (int i = 0; i < plain.size(); ++i) {
            if (t >= textPos)
                return i;
            t += (plain[i] == u'\n' && k < crlf.size() && crlf[k++]) ? 2 : 1;
        }
        return int(plain.size());
    }
    void select(int anchor, int caret)
    {
        QTextCursor c = edit->textCursor();
        c.setPosition(anchor);
        c.setPosition(caret, QTextCursor::KeepAnchor);
        edit->setTextCursor(c);
    }
    void start()
    {
        steps = 0;
        crlfAfterStep.assign(1, crlf);
    }
    // After an edit: the kinds now are those after the last step, and
    // there is nothing to redo.
    void remember()
    {
        crlfAfterStep.resize(size_t(steps) + 1);
        crlfAfterStep[size_t(steps)] = crlf;
    }
    // Undo and redo, told by the document's own count of its entries.
    void undoOrRedo(int entriesBefore)
    {
        const int entries = edit->document()->availableUndoSteps();
        if (entries == entriesBefore)
            return;
        steps += entries < entriesBefore ? -1 : 1;
        crlf = crlfAfterStep.at(size_t(steps));
    }
};

struct Widgets {
    RichTextBox *box;
    Plain plain;
};

Widgets &widgets()
{
    static Widgets *w = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_keys_vs_plain";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
        auto *all = new Widgets;
        all->box = new RichTextBox;
        all->plain.edit = new QPlainTextEdit;
        // A new step of the plain editor's history (typing merged into the
        // last one is none).
        QObject::connect(all->plain.edit->document(), &QTextDocument::undoCommandAdded,
                         [plain = &all->plain] { ++plain->steps; });
        // The window a fixed size, the same for both.
        for (QPlainTextEdit *e : {static_cast<QPlainTextEdit *>(all->box), all->plain.edit}) {
            e->resize(640, 400);
            e->show();
        }
        return all;
    }();
    return *w;
}

struct Run {
    QString document;
    QStringList done;   // the keys so far

    [[noreturn]] void fail(const QString &what, const QString &expected, const QString &got) const
    {
        std::fprintf(stderr,
                     "\n=== the control differs from the plain editor: %s\ndocument: %s\nkeys: %s\n"
                     "expected: %s\n     got: %s\n",
                     qPrintable(what), qPrintable(shown(document)), qPrintable(done.join(QStringLiteral(", "))),
                     qPrintable(expected), qPrintable(got));
        std::abort();
    }
};

// The texts around their first difference.
std::pair<QString, QString> firstDifference(const QString &a, const QString &b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    const qsizetype from = qMax<qsizetype>(0, i - 30);
    const QString at = QStringLiteral("(length %1, from %2) ");
    return {at.arg(a.size()).arg(from) + shown(a.mid(from, 80)), at.arg(b.size()).arg(from) + shown(b.mid(from, 80))};
}

void compare(const Run &run, RichTextBox &box, const Plain &plain)
{
    const QString expected = plain.expectedText();
    const QString got = box.Text();
    if (got != expected) {
        const auto [e, g] = firstDifference(expected, got);
        run.fail(QStringLiteral("Text"), e, g);
    }
    const QTextCursor c = plain.edit->textCursor();
    const int caret = plain.toText(c.position());
    const int anchor = plain.toText(c.anchor());
    const int boxCaret = box.caretPosition();
    const int boxAnchor = boxCaret == box.SelStart() ? box.SelStart() + box.SelLength() : box.SelStart();
    if (caret != boxCaret || anchor != boxAnchor) {
        run.fail(QStringLiteral("caret and selection (anchor, caret) in Text"),
                 QStringLiteral("%1, %2").arg(anchor).arg(caret),
                 QStringLiteral("%1, %2").arg(boxAnchor).arg(boxCaret));
    }
    const QTextDocument *pd = plain.edit->document();
    const QTextDocument *bd = box.document();
    if (pd->isUndoAvailable() != bd->isUndoAvailable() || pd->isRedoAvailable() != bd->isRedoAvailable()) {
        run.fail(QStringLiteral("undo and redo available"),
                 QStringLiteral("%1 %2").arg(pd->isUndoAvailable()).arg(pd->isRedoAvailable()),
                 QStringLiteral("%1 %2").arg(bd->isUndoAvailable()).arg(bd->isRedoAvailable()));
    }
}

// Where the rows between two places of Text start, as shown: in the plain
// editor, and in the control, where a piece's first line may go on with the
// row before it. Empty when the control's paragraphs there hold joined lines.
QList<int> plainRowStarts(const Plain &plain, int from, int to)
{
    QList<int> starts;
    QTextDocument *doc = plain.edit->document();
    for (QTextBlock b = doc->findBlock(plain.toPlain(from)); b.isValid(); b = b.next()) {
        doc->documentLayout()->blockBoundingRect(b);
        for (int i = 0; i < b.layout()->lineCount(); ++i)
            starts << plain.toText(b.position() + b.layout()->lineAt(i).textStart());
        if (b.contains(plain.toPlain(to)))
            break;
    }
    return starts;
}
QList<int> boxRowStarts(const RichTextBox &box, int from, int to)
{
    QList<int> starts;
    QTextDocument *doc = box.document();
    for (QTextBlock b = doc->findBlock(box.toDocumentPosition(from)); b.isValid(); b = b.next()) {
        doc->documentLayout()->blockBoundingRect(b);
        if (b.text().contains(QChar(DocumentText::JoinedBreak)))
            return {};
        for (int i = AlignedLayout::continuesRow(b) ? 1 : 0; i < b.layout()->lineCount(); ++i)
            starts << box.toTextPosition(b.position() + b.layout()->lineAt(i).textStart());
        if (b.contains(box.toDocumentPosition(to)))
            break;
    }
    return starts;
}

// Whether the column the plain editor's caret keeps for Up and Down lies
// exactly between two neighbouring places of one row, a and b (plain
// positions), where Qt picks either by how it split the paragraph into runs.
bool betweenTwo(const Plain &plain, int a, int b)
{
    if (qAbs(a - b) != 1)
        return false;
    const QTextBlock block = plain.edit->document()->findBlock(qMin(a, b));
    const QTextLine line = block.layout()->lineForTextPosition(qMin(a, b) - block.position());
    if (!line.isValid() || !block.contains(qMax(a, b)))
        return false;
    const qreal left = line.cursorToX(qMin(a, b) - block.position());
    const qreal right = line.cursorToX(qMax(a, b) - block.position());
    return qAbs(plain.edit->textCursor().verticalMovementX() - (left + right) / 2) < 1. / 64;
}

// Whether every paragraph of the plain editor between the two positions is
// one row.
bool oneRowEach(const QPlainTextEdit &edit, int from, int to)
{
    QTextDocument *doc = edit.document();
    QTextBlock b = doc->findBlock(qMin(from, to));
    const QTextBlock last = doc->findBlock(qMax(from, to));
    for (;; b = b.next()) {
        doc->documentLayout()->blockBoundingRect(b);   // lays it out
        if (!b.layout() || b.layout()->lineCount() != 1)
            return false;
        if (b == last)
            return true;
    }
}

// The plain editor as it was before an event: what the edit it makes, if
// any, is read against.
struct PlainBefore {
    explicit PlainBefore(const Plain &plain)
        : text(plain.text())
        , entries(plain.edit->document()->availableUndoSteps())
    {
        // Read now: a cursor follows the edits.
        const QTextCursor c = plain.edit->textCursor();
        selStart = c.selectionStart();
        selEnd = c.selectionEnd();
        caret = c.position();
    }
    QString text;
    int entries;
    int selStart = 0, selEnd = 0, caret = 0;
};

// The kinds of the plain editor's line ends after an edit: the ones it did
// not take out keep theirs, and the new ones are CR LFs.
void followEdit(const Run &run, Plain &plain, const PlainBefore &was)
{
    const QString after = plain.text();
    // No edit; a line end put in place of one changes no text, but makes
    // an entry in the history. (A preedit makes none.)
    if (after == was.text && plain.edit->document()->availableUndoSteps() == was.entries)
        return;
    const QString &before = was.text;
    const int caretAfter = plain.edit->textCursor().position();
    int at = 0, removed = 0, added = 0;
    if (was.selEnd > was.selStart) {
        at = was.selStart;
        removed = was.selEnd - was.selStart;
        added = int(after.size() - before.size()) + removed;
    } else if (after.size() < before.size()) {
        removed = int(before.size() - after.size());
        at = caretAfter < was.caret ? caretAfter : was.caret;
    } else {
        at = was.caret;
        added = int(after.size() - before.size());
    }
    if (added < 0 || before.left(at) + after.mid(at, added) + before.mid(at + removed) != after)
        run.fail(QStringLiteral("the net's own account of the plain editor's edit"), shown(before), shown(after));
    const qsizetype breaksBefore = before.left(at).count(u'\n');
    const qsizetype breaksRemoved = before.mid(at, removed).count(u'\n');
    const qsizetype breaksAdded = after.mid(at, added).count(u'\n');
    std::vector<bool> &k = plain.crlf;
    k.erase(k.begin() + breaksBefore, k.begin() + breaksBefore + breaksRemoved);
    k.insert(k.begin() + breaksBefore, size_t(breaksAdded), everyNewLineEndIsCrLf);
    plain.remember();
}

void pressKey(RichTextBox &box, Plain &plain, const Key &k)
{
    QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, QString::fromUtf16(k.text));
    QApplication::sendEvent(&box, &press);
    if (k.key == Qt::Key_Return) {
        plainReturn(*plain.edit);
        return;
    }
    QKeyEvent plainPress(QEvent::KeyPress, k.key, k.modifiers, QString::fromUtf16(k.text));
    QApplication::sendEvent(plain.edit, &plainPress);
}

// The selection of the control given to both afresh (which also forgets the
// column an Up or Down keeps).
void resync(RichTextBox &box, Plain &plain)
{
    const int caret = box.caretPosition();
    const int anchor = caret == box.SelStart() ? box.SelStart() + box.SelLength() : box.SelStart();
    QTextCursor c = box.textCursor();
    const int docAnchor = c.anchor(), docCaret = c.position();
    c.setPosition(docAnchor);
    c.setPosition(docCaret, QTextCursor::KeepAnchor);
    box.setTextCursor(c);
    plain.select(plain.toPlain(anchor), plain.toPlain(caret));
}

// A Text position not between the CR and the LF of a line end.
int placeIn(const QString &text, int pos)
{
    pos = pos % int(text.size() + 1);
    if (pos > 0 && pos < text.size() && text[pos - 1] == u'\r' && text[pos] == u'\n')
        --pos;
    return pos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Fonts are looked up once, before the first input, so that what font
    // loading keeps for the whole run is not taken for a leak of one input.
    Widgets &w = widgets();
    w.box->setText(QStringLiteral("a\r\n\u3042 b"));
    w.box->grab();
    w.plain.edit->grab();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Widgets &w = widgets();
    RichTextBox &box = *w.box;
    Plain &plain = w.plain;
    FuzzInput in(data, size);
    Run run;
    run.document = makeDocument(in);

    box.setText(run.document);
    // The plain editor as the control lays its text out: the same font,
    // wrap and scroll bar.
    // (Each only when it differs: setting one lays the text out again.)
    if (plain.edit->document()->defaultFont() != box.document()->defaultFont())
        plain.edit->document()->setDefaultFont(box.document()->defaultFont());
    if (plain.edit->wordWrapMode() != box.wordWrapMode())
        plain.edit->setWordWrapMode(box.wordWrapMode());
    if (plain.edit->verticalScrollBarPolicy() != box.verticalScrollBarPolicy())
        plain.edit->setVerticalScrollBarPolicy(box.verticalScrollBarPolicy());
    QString plainText = run.document;
    plainText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.edit->setPlainText(plainText);
    plain.crlf.clear();
    for (qsizetype i = 0; i < run.document.size(); ++i) {
        if (run.document[i] == u'\n')
            plain.crlf.push_back(i > 0 && run.document[i - 1] == u'\r');
    }
    plain.start();
    compare(run, box, plain);

    for (int step = 0; step < 48 && !in.atEnd(); ++step) {
        const uint8_t op = in.byte();
        const PlainBefore was(plain);
        const QString text = box.Text();
        if (op < 160) {
            const Key &k = keys[op % keyCount];
            run.done << QString::fromUtf8(k.name);
            pressKey(box, plain, k);
            if (isUndoOrRedo(k))
                plain.undoOrRedo(was.entries);
            else
                followEdit(run, plain, was);
            if (k.byRows) {
                const int boxAt = plain.toPlain(box.caretPosition());
                const int plainAt = plain.edit->textCursor().position();
                const int from = plain.toText(qMin(was.caret, qMin(boxAt, plainAt)));
                const int to = plain.toText(qMax(was.caret, qMax(boxAt, plainAt)));
                const QList<int> rows = boxRowStarts(box, from, to);
                const bool sameRows = k.key == Qt::Key_PageUp || k.key == Qt::Key_PageDown
                                          ? oneRowEach(*plain.edit, 0, int(was.text.size()))
                                                && oneRowEach(box, 0, box.document()->characterCount() - 1)
                                          : !rows.isEmpty() && rows == plainRowStarts(plain, from, to);
                if (!sameRows || (boxAt != plainAt && betweenTwo(plain, boxAt, plainAt)))
                    resync(box, plain);
            }
        } else if (op < 200) {
            // The caret put somewhere, as a click does: anywhere, or at the
            // start or end of one of the control's paragraphs (a soft break
            // or a joined line's end is one), where its faults lie.
            int pos = 0;
            if (op < 176) {
                pos = placeIn(text, word(in));
            } else {
                const QTextBlock b = box.document()->findBlockByNumber(in.byte() % box.document()->blockCount());
                pos = box.toTextPosition(op < 188 ? b.position() : b.position() + b.length() - 1);
            }
            run.done << QStringLiteral("caret to %1").arg(pos);
            box.setSelStart(pos);
            plain.select(plain.toPlain(pos), plain.toPlain(pos));
        } else if (op < 216) {
            const int start = placeIn(text, word(in));
            const int length = in.byte() % 2 ? in.byte() : 4 * word(in) % 3000;
            const int end = placeIn(text, qMin<int>(int(text.size()), start + length));
            run.done << QStringLiteral("select %1 to %2").arg(start).arg(end);
            box.select(start, end - start);
            plain.select(plain.toPlain(start), plain.toPlain(end));
        } else if (op >= 252) {
            // A paint now and then: a painted paragraph keeps its layout
            // and glyphs while the next keys edit it.
            run.done << QStringLiteral("paint");
            box.grab();
            plain.edit->grab();
        } else {
            // The input method, as fcitx5 with anthy types: a commit alone, a
            // preedit then its commit, or a preedit cancelled.
            static const QString commits[] = {QStringLiteral("日本語"), QStringLiteral("あ"), QStringLiteral("漢字かな")};
            const QString commit = commits[op % 3];
            const int how = (op / 3) % 3;
            if (how > 0) {
                QInputMethodEvent preedit(QStringLiteral("にほんご"), {});
                run.done << QStringLiteral("preedit");
                QApplication::sendEvent(&box, &preedit);
                QApplication::sendEvent(plain.edit, &preedit);
                followEdit(run, plain, was);
                compare(run, box, plain);
            }
            const PlainBefore was2(plain);
            QInputMethodEvent end;
            if (how != 2) {
                end.setCommitString(commit);
                run.done << QStringLiteral("commit ") + commit;
            } else {
                run.done << QStringLiteral("preedit cancelled");
            }
            QApplication::sendEvent(&box, &end);
            QApplication::sendEvent(plain.edit, &end);
            followEdit(run, plain, was2);
        }
        compare(run, box, plain);
    }

    // The steps themselves: undoing them one by one gives the same text and
    // caret each time, and as many of them; redoing them all gives the end.
    run.done << QStringLiteral("(undo all)");
    const int steps = plain.steps;
    while (plain.edit->document()->isUndoAvailable()) {
        const int entries = plain.edit->document()->availableUndoSteps();
        plain.edit->undo();
        box.undo();
        plain.undoOrRedo(entries);
        compare(run, box, plain);
    }
    if (plain.steps != 0)
        run.fail(QStringLiteral("the net's own count of the plain editor's steps"), QString::number(steps),
                 QString::number(steps - plain.steps));
    run.done << QStringLiteral("(redo all)");
    while (plain.edit->document()->isRedoAvailable()) {
        const int entries = plain.edit->document()->availableUndoSteps();
        plain.edit->redo();
        box.redo();
        plain.undoOrRedo(entries);
        compare(run, box, plain);
    }
    // What the run made is freed within it, the events it posted (as an
    // event loop would between keys) and both texts: a run that ends with
    // more allocations than frees makes libFuzzer run it again and search
    // the whole heap for leaks, which costs many times the run.
    box.setText(QString());
    plain.edit->setPlainText(QString());
    QCoreApplication::sendPostedEvents();
    return 0;
}
