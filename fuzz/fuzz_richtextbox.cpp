// The editing control keeps its Text exactly: whatever is set comes back,
// and replacing selections, deleting keys and undo give what the same edits
// give on a plain string. Awkward characters are likely: lone CR and LF, CR
// LF, paragraph and line separators, lone surrogates, non-characters, NUL,
// form feed; and runs long enough to be cut by soft breaks. Edits are
// replaced selections, typed keys, deleting keys, caret moves, undo and
// redo, with paints between them; and steps of several edits as the
// editor's commands make them (edits inside one open step, the markup
// commands' nested steps, replace-all), undone and redone. The control's
// offsets agree with the document, and inside a step are never read from
// the whole document again. A position the control hands to the document
// out of its range (Qt only warns of it) fails too.
#include <QApplication>
#include <QKeyEvent>
#include <cstdio>
#include <optional>
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/text/NoEdit.h"
#include "platform/text/RichTextBox.h"

namespace {
const char16_t alphabet[] = {u'a', u'\r', u'\n', u'\r', u'\n', 0x2029, 0x2028, 0xD83D, 0xDE00, 0xDC80,
                             0xFDD0, 0xFFFF, 0xFFFD, 0xFFFC, 0x240D, 0x00B6, 0, u'\f', u'\t', 0x3042};

RichTextBox &box()
{
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_richtextbox";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    Q_UNUSED(app);
    static RichTextBox *b = new RichTextBox;
    return *b;
}

// A position that does not fall between the CR and the LF of a line end:
// the control has no position there.
int notInsideLineEnd(const QString &s, int pos)
{
    if (pos > 0 && pos < s.size() && s[pos - 1] == u'\r' && s[pos] == u'\n')
        return pos - 1;
    return pos;
}
// Now and then a unit of the text is repeated into a run longer than the
// control's cut bound, so that soft breaks are made and edited.
QString longRuns(FuzzInput &in, QString s)
{
    if (s.isEmpty() || (in.byte() & 3) != 0)
        return s;
    const int at = in.byte() % s.size();
    const int count = 500 + 20 * (in.byte() % 128);
    const QChar c = s[at].isSurrogate() ? QChar(u'x') : s[at];
    return s.left(at) + QString(count, c) + s.mid(at);
}
// Raw step bytes from here on run the edits below, each one step to undo;
// those under it keep their meaning, so that the saved inputs still do
// what they did.
constexpr uint8_t firstStepOp = 0xE8;

// A selection of [start, end) of the model made in the control, checked as
// read back.
void selectIn(RichTextBox &b, const QString &model, int start, int end)
{
    b.select(start, end - start);
    FUZZ_CHECK(b.SelStart() == start);
    FUZZ_CHECK(b.SelLength() == end - start);
    FUZZ_CHECK(b.SelText() == model.mid(start, end - start));
}

// A range of the model to select, both ends outside CR LFs.
std::pair<int, int> rangeIn(FuzzInput &in, const QString &model)
{
    const int start = notInsideLineEnd(model, (in.byte() | (in.byte() << 8)) % (model.size() + 1));
    const int length = (in.byte() & 1) ? in.byte() % 8 : (in.byte() | (in.byte() << 8)) % 3000;
    return {start, notInsideLineEnd(model, qMin<int>(model.size(), start + length))};
}

// Two or three replaced selections inside one open step, positions and text
// read between them (inside a step the document has not told of its
// changes yet).
void editsInOneStep(FuzzInput &in, RichTextBox &b, QString &model)
{
    RichTextBox::EditBlock step(&b);
    // Kept up to date by the edits themselves: never read again from the
    // whole document inside the step.
    const int wholeReads = b.mapped().wholeReads();
    const int edits = 2 + in.byte() % 2;
    for (int i = 0; i < edits; ++i) {
        const auto [start, end] = rangeIn(in, model);
        selectIn(b, model, start, end);
        const QString piece = longRuns(in, in.text(8, alphabet));
        b.setSelText(piece);
        model.replace(start, end - start, piece);
        FUZZ_CHECK(b.SelStart() == start + piece.size());
        FUZZ_CHECK(b.SelLength() == 0);
        FUZZ_CHECK(b.textLength() == model.size());
        FUZZ_CHECK(b.Text() == model);
        FUZZ_CHECK(b.mapped().wholeReads() == wholeReads);
        FUZZ_CHECK(b.mapped().offsetsMatchDocument());
    }
}

// The way a markup command writes a tag pair round the selection: the
// selection taken out in one step, and in a step nested in it the caret
// put back where the selection started and the markup written there.
void markup(FuzzInput &in, RichTextBox &b, QString &model)
{
    const auto [start, end] = rangeIn(in, model);
    selectIn(b, model, start, end);
    const bool pair = in.byte() & 1;
    const QString open = pair ? QStringLiteral("<b>") : QStringLiteral("<BR>");
    const QString close = pair ? QStringLiteral("</b>") : QString();
    RichTextBox::EditBlock step(&b);
    const int setPos = b.SelStart();
    const QString content = b.SelText();
    b.setSelText(QString());
    model.remove(start, end - start);
    FUZZ_CHECK(b.Text() == model);
    const QString tags = open + content + close;
    {
        RichTextBox::EditBlock inner(&b);
        b.setSelText(QString());   // nothing is selected by now
        b.setSelStart(setPos);
        FUZZ_CHECK(b.SelStart() == setPos);
        b.setSelText(tags);
        b.document()->appendUndoItem(new NoEdit);
    }
    model.insert(setPos, tags);
    FUZZ_CHECK(b.SelStart() == setPos + tags.size());
}

// Replace-all: the whole text anew, one step to undo.
void replaceAll(FuzzInput &in, RichTextBox &b, QString &model)
{
    QString now = model;
    const int replacements = 1 + in.byte() % 3;
    for (int i = 0; i < replacements && !now.isEmpty(); ++i) {
        const auto [start, end] = rangeIn(in, now);
        now.replace(start, end - start, longRuns(in, in.text(8, alphabet)));
    }
    b.replaceText(now);
    model = now;
    FUZZ_CHECK(b.SelStart() == 0);
}
} // namespace

static void failOnPositionOutOfRange(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("out of range"))) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

// Fonts are looked up once, before the first input, so that what font
// loading keeps for the whole run is not taken for a leak of one input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(failOnPositionOutOfRange);
    box().setText(QStringLiteral("a\r\n\u3042"));
    box().grab();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RichTextBox &b = box();
    FuzzInput in(data, size);
    QString model = longRuns(in, in.text(40, alphabet));
    const QString original = model;
    b.setText(model);
    FUZZ_CHECK(b.Text() == model);
    FUZZ_CHECK(b.textLength() == model.size());
    // The Text before the last edit, when that was a replaced selection
    // (keys the control may merge into one undo step with the one before).
    std::optional<QString> undoable;
    // The Text an undo took back, while nothing else was edited since.
    std::optional<QString> redoable;

    for (int step = 0; step < 8 && !in.atEnd(); ++step) {
        const uint8_t raw = in.byte();
        const uint8_t op = raw % 8;
        // Now and then the control is painted between edits, so paragraphs
        // keep their glyphs while later edits and undo take them away.
        if (raw & 8)
            b.grab();
        if (op == 0 && undoable) {
            b.undo();
            redoable = model;
            model = *undoable;
            undoable.reset();
            FUZZ_CHECK(b.Text() == model);
            continue;
        }
        if (op == 0 && redoable) {
            b.redo();
            undoable = model;
            model = *redoable;
            redoable.reset();
            FUZZ_CHECK(b.Text() == model);
            continue;
        }
        undoable.reset();
        redoable.reset();
        if (raw >= firstStepOp) {
            // Edits grouped into one step, as the editor's commands make them.
            const QString before = model;
            const int entries = b.document()->availableUndoSteps();
            const int kind = (raw - firstStepOp) % 3;
            if (kind == 0)
                editsInOneStep(in, b, model);
            else if (kind == 1)
                markup(in, b, model);
            else
                replaceAll(in, b, model);
            FUZZ_CHECK(b.Text() == model);
            FUZZ_CHECK(b.textLength() == model.size());
            if (b.document()->availableUndoSteps() != entries)
                undoable = before;   // an edit that wrote nothing made no step
            continue;
        }
        const int pick = in.byte() | (in.byte() << 8);
        int start = notInsideLineEnd(model, pick % (model.size() + 1));
        if (op == 1 || op == 2) {
            // Backspace or Delete at a caret: one character of Text (a CR
            // LF or a surrogate pair at most) goes, never nothing.
            b.setSelStart(start);
            FUZZ_CHECK(b.SelStart() == start);
            QKeyEvent press(QEvent::KeyPress, op == 1 ? Qt::Key_Backspace : Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(&b, &press);
            const QString now = b.Text();
            const int caret = b.SelStart();
            const int removed = int(model.size() - now.size());
            if ((op == 1 && start == 0) || (op == 2 && start == model.size())) {
                FUZZ_CHECK(removed == 0);
            } else {
                FUZZ_CHECK(removed >= 1);
                FUZZ_CHECK(caret == (op == 1 ? start - removed : start));
                FUZZ_CHECK(now == QString(model).remove(caret, removed));
            }
            model = now;
            continue;
        }
        if (op == 3) {
            // A caret that Right or Left moves never stays at one place of
            // Text (a soft break is no place). Which way it moves is visual:
            // in right-to-left text Right may go back, or nowhere.
            b.setSelStart(start);
            const int docBefore = b.textCursor().position();
            const bool right = in.byte() & 1;
            QKeyEvent press(QEvent::KeyPress, right ? Qt::Key_Right : Qt::Key_Left, Qt::NoModifier);
            QApplication::sendEvent(&b, &press);
            if (b.textCursor().position() != docBefore)
                FUZZ_CHECK(b.SelStart() != start);
            FUZZ_CHECK(b.Text() == model);
            continue;
        }
        if (op == 7) {
            // A typed key: one character in at the caret, a stand-in's
            // look-alike now and then.
            b.setSelStart(start);
            const QString typed = (in.byte() & 1) ? QStringLiteral("x") : QString(QChar(0x240D));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
            QApplication::sendEvent(&b, &press);
            model.insert(start, typed);
            FUZZ_CHECK(b.Text() == model);
            FUZZ_CHECK(b.SelStart() == start + 1);
            continue;
        }
        int end = notInsideLineEnd(model, qMin<int>(model.size(), start + in.byte() % (op == 4 ? 3000 : 8)));
        const QString piece = longRuns(in, in.text(8, alphabet));
        b.select(start, end - start);
        FUZZ_CHECK(b.SelStart() == start);
        FUZZ_CHECK(b.SelText() == model.mid(start, end - start));
        b.setSelText(piece);
        if (end > start || !piece.isEmpty())
            undoable = model;   // nothing written is no step to undo
        model.replace(start, end - start, piece);
        FUZZ_CHECK(b.Text() == model);
        FUZZ_CHECK(b.textLength() == model.size());
        FUZZ_CHECK(b.SelStart() == start + piece.size());
    }
    FUZZ_CHECK(b.mapped().offsetsMatchDocument());
    // However the steps merged, undoing them all gives the text as set, and
    // redoing as many the text as edited.
    int steps = 0;
    for (; steps < 64 && b.document()->isUndoAvailable(); ++steps)
        b.undo();
    FUZZ_CHECK(b.Text() == original);
    for (int i = 0; i < steps; ++i)
        b.redo();
    FUZZ_CHECK(b.Text() == model);
    FUZZ_CHECK(b.textLength() == model.size());
    FUZZ_CHECK(b.mapped().offsetsMatchDocument());
    // What the run made is freed within it, the events it posted (as an
    // event loop would between keys) and its text: a run that ends with more
    // allocations than frees makes libFuzzer run it again and search the
    // whole heap for leaks, which costs ten times the run.
    b.setText(QString());
    QCoreApplication::sendPostedEvents();
    return 0;
}
