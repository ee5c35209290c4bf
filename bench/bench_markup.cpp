// A markup command in the middle of documents of growing size, beside typing
// one character at the same place; the same command over a selection within
// one line and over one that crosses a paragraph's break, in documents of
// 1 000 and of 200 000 paragraphs (the command's position reads inside its
// open step should cost the same at both sizes); and the main window from
// construction to its first paint, beside a bare QMainWindow holding a
// QPlainTextEdit.
#include "editor/Form1.h"
#include "platform/text/RichTextBox.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>

#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

namespace {

// Times single edits in one long-lived window whose document is swapped for each size, and first
// paints in windows built anew for each iteration. Each edit is undone with the clock stopped, so
// the next iteration meets the same text. The start-up cases are registered ahead of the editing
// ones because the shared window, once made, stays open. The sample text is one line repeated
// until it reaches the requested length, which is counted in UTF-16 units although the parameter
// is called bytes.
QString htmlDocument(qint64 bytes)
{
    const QString line = QStringLiteral("<P>Velloran は <B>HTML</B> を手で書くためのエディタです。</P>\r\n");
    QString text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text;
}

// Short numbered lines, each ended by CR LF: reading joins them eight to a
// paragraph, as it does a file of short lines. A long first line is the
// widest paragraph: when the widest one narrows (an undo of the command in
// it), Qt's layout looks at every paragraph for the next widest.
QString shortLines(int paragraphs)
{
    QString text = QStringLiteral("<!-- ") + QString(300, QChar(u'ー')) + QStringLiteral(" -->\r\n");
    const int lines = (paragraphs - 1) * DocumentText::JoinLines;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("<P>第%1行</P>\r\n").arg(i);
    return text;
}

struct Editor {
    Form1 form;
    Editor()
    {
        form.Load();
        form.show();
        form.RichTextBox1->setFocus();
        QApplication::processEvents();
    }
    int middle() const { return form.RichTextBox1->textLength() / 2; }
};

// One window for all documents (a second one would be refused as a second
// copy); the document is replaced when another one is asked for.
Editor &editorWith(const QString &name, const std::function<QString()> &make)
{
    static std::unique_ptr<Editor> editor;
    static QString current;
    if (!editor)
        editor = std::make_unique<Editor>();
    if (current != name) {
        editor->form.RichTextBox1->setText(make());
        QApplication::processEvents();
    }
    current = name;
    return *editor;
}

Editor &editorOf(qint64 bytes)
{
    return editorWith(QStringLiteral("html %1").arg(bytes), [bytes] { return htmlDocument(bytes); });
}

void BM_MarkupCommandInMiddle(benchmark::State &state)
{
    Editor &e = editorOf(state.range(0));
    QAction *bold = e.form.menuAction(QStringLiteral("Bold"));
    for (auto _ : state) {
        // The selection is made again each time, since the command and the undo may both move it;
        // its cost is part of the result.
        e.form.RichTextBox1->select(e.middle(), 3);
        bold->trigger();
        state.PauseTiming();
        e.form.RichTextBox1->undo();
        state.ResumeTiming();
    }
}

// The bold command over three characters of the middle paragraph, or over
// three characters either side of its break (the step then makes two
// paragraphs one and reads positions after that), undone untimed.
void BM_MarkupOverLineEnd(benchmark::State &state)
{
    const int paragraphs = int(state.range(0));
    const bool acrossBreak = state.range(1) != 0;
    Editor &e = editorWith(QStringLiteral("lines %1").arg(paragraphs), [paragraphs] { return shortLines(paragraphs); });
    RichTextBox *box = e.form.RichTextBox1;
    QAction *bold = e.form.menuAction(QStringLiteral("Bold"));
    const QTextBlock middle = box->document()->findBlockByNumber(box->document()->blockCount() / 2);
    const int breakAt = box->toTextPosition(middle.position());   // just after the break before it
    const int start = acrossBreak ? breakAt - 5 : breakAt + 2;
    const QString before = box->Text();
    for (auto _ : state) {
        state.PauseTiming();
        box->select(start, 6);
        benchmark::DoNotOptimize(box->SelStart());
        state.ResumeTiming();
        bold->trigger();
        state.PauseTiming();
        box->undo();
        state.ResumeTiming();
    }
    if (box->Text() != before)
        state.SkipWithError("undo did not bring the text back");
    state.SetLabel(QStringLiteral("%1 paragraphs").arg(box->document()->blockCount()).toStdString());
}

void BM_TypeOneCharacterInMiddle(benchmark::State &state)
{
    Editor &e = editorOf(state.range(0));
    RichTextBox *box = e.form.RichTextBox1;
    for (auto _ : state) {
        box->setSelStart(e.middle());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // sendEvent delivers the key directly and returns once it is handled, so the whole
        // reaction is timed without a trip through the event queue.
        QApplication::sendEvent(box, &press);
        state.PauseTiming();
        box->undo();
        state.ResumeTiming();
    }
}

// Runs from construction until a paint event has been handled by the widget that painted returns.
// The window is destroyed at the end of each iteration, so only one exists at a time and its
// destruction is timed too.
template <typename Window>
void firstPaint(benchmark::State &state, std::function<Window *()> make, std::function<QWidget *(Window *)> painted)
{
    for (auto _ : state) {
        std::unique_ptr<Window> w(make());
        QWidget *target = painted(w.get());
        bool seen = false;
        struct Watch : QObject {
            bool *seen;
            bool eventFilter(QObject *, QEvent *ev) override
            {
                if (ev->type() == QEvent::Paint)
                    *seen = true;
                // Returning false passes the event on, so the widget still paints; that painting
                // ends before processEvents returns and the loop looks at the flag.
                return false;
            }
        } watch;
        watch.seen = &seen;
        target->installEventFilter(&watch);
        w->show();
        while (!seen)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        target->removeEventFilter(&watch);
    }
}

void BM_StartupVelloran(benchmark::State &state)
{
    firstPaint<Form1>(
        state,
        []() {
            auto *f = new Form1;
            f->Load();
            return f;
        },
        [](Form1 *f) { return f->RichTextBox1->viewport(); });
}

void BM_StartupBareQPlainTextEdit(benchmark::State &state)
{
    firstPaint<QMainWindow>(
        state,
        []() {
            auto *w = new QMainWindow;
            auto *edit = new QPlainTextEdit;
            w->setCentralWidget(edit);
            w->resize(731, 495);
            edit->setPlainText(QStringLiteral("<HTML>\r\n<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY></BODY>\r\n\r\n</HTML>"));
            return w;
        },
        [](QMainWindow *w) { return static_cast<QPlainTextEdit *>(w->centralWidget())->viewport(); });
}

// Putting in a text full of characters the document keeps as stand-ins: the
// bytes of a binary file opened by mistake, and a file with bare LF line ends.
void BM_SetTextWithStandIns(benchmark::State &state)
{
    const bool binary = state.range(0) == 0;
    const qint64 bytes = state.range(1);
    QString text;
    text.reserve(bytes);
    quint32 seed = 12345;
    while (text.size() < bytes) {
        if (binary) {
            seed = seed * 1103515245u + 12345u;
            // Takes bits 16 to 23, as the low bits of such a generator repeat quickly. The first
            // step gives 0xDC, which is at least 0x80 and so becomes U+DCDC; values below 0x80
            // stay as they are, NUL included. The fixed seed makes the text the same in each run.
            const int b = int((seed >> 16) & 0xFF);
            text += b >= 0x80 ? QChar(0xDC00 + b) : QChar(b);
        } else {
            text += QStringLiteral("<P>Velloran は HTML を手で書くためのエディタです。</P>\n");
        }
    }
    RichTextBox box;
    for (auto _ : state) {
        box.setText(text);
        benchmark::DoNotOptimize(box.textLength());
    }
    state.SetLabel(binary ? "random bytes" : "bare LF lines");
}

} // namespace

BENCHMARK(BM_SetTextWithStandIns)->Args({0, 1 << 20})->Args({1, 10 << 20})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StartupBareQPlainTextEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupVelloran)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeOneCharacterInMiddle)->Arg(10 << 10)->Arg(1 << 20)->Arg(10 << 20)->Arg(50 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkupOverLineEnd)->ArgsProduct({{1000, 200000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkupCommandInMiddle)->Arg(10 << 10)->Arg(1 << 20)->Arg(10 << 20)->Arg(50 << 20)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private runtime folder keeps this process apart from the user's session. It must be set
    // before QApplication is built, and being declared first it is removed only after the
    // application object is gone.
    QTemporaryDir runtime;
    // The runtime folder is expected to be open to its owner alone, hence exactly these three
    // permissions.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
