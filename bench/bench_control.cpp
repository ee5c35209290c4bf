// The editing control with every kind of line end: the same Japanese HTML
// with CR LF line ends, with bare LF line ends, and as one line without any,
// at 10 KB, 1, 10 and 50 MB of code page 932 (and 20 MB, CR LF beside one
// line, and 100 MB as one line). For each document, in the main window:
//   Open        read the file and set it into the editor until the first
//               screen is laid out and painted
//   IdleCpu     CPU time the process uses per second of wall time while the
//               window sits focused with the caret blinking in the middle
//   Text, SelStartAtEnd, PositionAtEnd   reading the text and positions
//   Repaint     the whole screen painted again, nothing changed
//   Scroll      the view a screen down from where it is, painted (from the
//               middle on, back there at the end)
//   Type, Bold  one key, or the bold command on three characters, in the
//               middle, until the screen shows it (the window paints again
//               only what the edit changed)
//   Enter       the Enter key in the middle, until the screen shows it
//   SelStartAfterEnter  the first position read after that Enter (what a
//               command does first), Enter itself untimed
//   BackspaceJoin  Backspace at the start of the first line after the
//               middle, joining it to the line before (documents with line
//               ends only)
//
//   bench_control [--max_long_open_mb=N] [--max_long_edit_mb=N]
//                 [--idle_seconds=S] [google benchmark flags]
//
// A bare LF stays inside its file line, so the LF-only and one-line documents
// have file lines of megabytes. Today's control cuts them into short
// paragraphs; a control that lays such a line out as one paragraph (a build
// being compared, or a bare QPlainTextEdit) can take minutes per iteration
// there. The two limits leave out those documents when larger than N MB: the
// first every benchmark on them, the second typing and the bold command.
// Nothing is left out unless a limit is given.
#include "editor/Form1.h"
#include "platform/files/Cp932.h"
#include "platform/text/RichTextBox.h"
#include "platform/files/TextFile.h"
#include "support/JapaneseHtml.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

enum class Ends { CrLf, Lf, OneLine };

struct Doc {
    Ends ends;
    int kb;   // size of the file in code page 932

    bool longParagraphs() const { return ends != Ends::CrLf; }
    bool operator==(const Doc &o) const { return ends == o.ends && kb == o.kb; }
    std::string name() const
    {
        const char *e = ends == Ends::CrLf ? "crlf" : ends == Ends::Lf ? "lf" : "oneline";
        const std::string size = kb < 1024 ? std::to_string(kb) + "KB" : std::to_string(kb / 1024) + "MB";
        return std::string(e) + "/" + size;
    }
    QString path() const
    {
        return QDir::tempPath() + QStringLiteral("/velloran-bench-control/") + QString::fromStdString(name()).replace(QLatin1Char('/'), QLatin1Char('_'))
               + QStringLiteral(".html");
    }
};

// The benchmarks' Japanese HTML with the line end of the document's kind
// (none for a one-line document).
QByteArray generate(const Doc &d)
{
    const QString end = d.ends == Ends::CrLf ? QStringLiteral("\r\n") : d.ends == Ends::Lf ? QStringLiteral("\n") : QString();
    return japaneseHtml(qsizetype(d.kb) << 10, end);
}

void ensureFile(const Doc &d)
{
    QDir().mkpath(QFileInfo(d.path()).path());
    if (QFileInfo(d.path()).size() >= (qint64(d.kb) << 10))
        return;
    QFile f(d.path());
    if (!f.open(QIODevice::WriteOnly) || f.write(generate(d)) < 0)
        qFatal("cannot write %s", qPrintable(d.path()));
}

// Counts the paints of the editor's viewport, to know a paint really happened.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *ev) override
    {
        if (ev->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// One main window for every document (a second one would be refused as a
// second copy); it holds the document of the last benchmark.
struct Editor {
    Form1 form;
    PaintCounter counter;
    std::optional<Doc> current;

    Editor()
    {
        form.Load();
        form.show();
        form.activateWindow();
        box()->setFocus();
        box()->viewport()->installEventFilter(&counter);
        QApplication::processEvents();
    }
    RichTextBox *box() const { return form.RichTextBox1; }

    // Lays out and paints what is on screen now, all of it.
    void paint()
    {
        QApplication::processEvents();
        box()->viewport()->repaint();
    }
    // Lays out and paints what an edit changed on screen, as the window does
    // (it paints again only where the text changed); false if nothing was
    // painted.
    bool paintChanges()
    {
        const int before = counter.paints;
        QApplication::processEvents();
        return counter.paints != before;
    }

    void open(const Doc &d)
    {
        box()->setText(*TextFile::read(d.path()));
        paint();
        current = d;
    }
    void clear()
    {
        box()->setText(QString());
        paint();
        current.reset();
    }
    void load(const Doc &d)
    {
        if (current != d)
            open(d);
    }
    // The middle of the text, moved off the LF of a CR LF.
    int middle() const
    {
        const QString text = box()->Text();
        int mid = int(text.size() / 2);
        if (mid > 0 && text.at(mid - 1) == QLatin1Char('\r') && text.at(mid) == QLatin1Char('\n'))
            ++mid;
        return mid;
    }
    // The caret in the middle, shown and laid out.
    int toMiddle()
    {
        const int mid = middle();
        box()->setSelStart(mid);
        box()->ensureCursorVisible();
        paint();
        return mid;
    }
};

std::unique_ptr<Editor> theEditor;   // made on first use, destroyed before the application

Editor &editor()
{
    if (!theEditor)
        theEditor = std::make_unique<Editor>();
    return *theEditor;
}

double fileBytes(const Doc &d) { return double(QFileInfo(d.path()).size()); }

void BM_Open(benchmark::State &state, Doc d)
{
    Editor &e = editor();
    for (auto _ : state) {
        state.PauseTiming();
        e.clear();   // each open starts from an empty window
        const int before = e.counter.paints;
        state.ResumeTiming();
        e.open(d);
        if (e.counter.paints == before) {
            state.SkipWithError("the first screen was not painted");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * fileBytes(d)));
    state.counters["chars"] = e.box()->textLength();
}

void BM_IdleCpu(benchmark::State &state, Doc d, double seconds)
{
    Editor &e = editor();
    e.load(d);
    e.toMiddle();
    e.form.activateWindow();
    e.box()->setFocus();
    QApplication::processEvents();
    double cpu = 0, wall = 0;
    int paints = 0;
    for (auto _ : state) {
        rusage r0, r1;
        getrusage(RUSAGE_SELF, &r0);
        const int before = e.counter.paints;
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        wall += clock.nsecsElapsed() / 1e9;
        getrusage(RUSAGE_SELF, &r1);
        auto secs = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
        cpu += secs(r1.ru_utime) - secs(r0.ru_utime) + secs(r1.ru_stime) - secs(r0.ru_stime);
        paints += e.counter.paints - before;
    }
    // CPU seconds per wall second, and the paints in that time (the caret's
    // blink repaints only while the editor has the focus).
    state.counters["cpu_per_s"] = wall > 0 ? cpu / wall : 0;
    state.counters["paints_per_s"] = wall > 0 ? paints / wall : 0;
    state.counters["focused"] = e.box()->hasFocus() ? 1 : 0;
}

void BM_Text(benchmark::State &state, Doc d)
{
    Editor &e = editor();
    e.load(d);
    for (auto _ : state) {
        const QString text = e.box()->Text();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * fileBytes(d)));
}

void BM_SelStartAtEnd(benchmark::State &state, Doc d)
{
    Editor &e = editor();
    e.load(d);
    const int end = e.box()->textLength();
    e.box()->setSelStart(end);
    if (e.box()->SelStart() != end) {
        state.SkipWithError("the caret is not at the end");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(e.box()->SelStart());
}

// Both ways between Text and document positions at the end of the text.
void BM_PositionAtEnd(benchmark::State &state, Doc d)
{
    Editor &e = editor();
    e.load(d);
    RichTextBox *box = e.box();
    const int end = box->textLength();
    const int docEnd = box->toDocumentPosition(end);
    if (box->toTextPosition(docEnd) != end) {
        state.SkipWithError("the end of Text does not come back from the document");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(box->toDocumentPosition(end));
        benchmark::DoNotOptimize(box->toTextPosition(docEnd));
    }
}

// An edit at `at` (the middle unless given) until the screen shows it, then
// undone untimed.
template <typename Edit>
void editInMiddle(benchmark::State &state, Doc d, int grows, Edit edit, int at = -1)
{
    Editor &e = editor();
    e.load(d);
    RichTextBox *box = e.box();
    const int mid = e.toMiddle();
    const int where = at < 0 ? mid : at;
    const int length = box->textLength();
    for (auto _ : state) {
        edit(e, where);
        const bool painted = e.paintChanges();
        state.PauseTiming();
        if (!painted) {
            state.SkipWithError("the edit was not painted");
            break;
        }
        const int edited = box->textLength();
        box->undo();
        e.paint();
        if (edited != length + grows || box->textLength() != length) {
            state.SkipWithError("the edit or its undo did not change the text as expected");
            break;
        }
        state.ResumeTiming();
    }
}

void sendKey(RichTextBox *box, Qt::Key key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(box, &press);
}

void BM_Type(benchmark::State &state, Doc d)
{
    editInMiddle(state, d, 1, [](Editor &e, int mid) {
        e.box()->setSelStart(mid);
        sendKey(e.box(), Qt::Key_X, QStringLiteral("x"));
    });
}

// The whole screen painted again with nothing changed, as when the window is
// uncovered.
void BM_Repaint(benchmark::State &state, Doc d)
{
    Editor &e = editor();
    e.load(d);
    e.toMiddle();
    for (auto _ : state)
        e.box()->viewport()->repaint();
}

void BM_Scroll(benchmark::State &state, Doc d)
{
    Editor &e = editor();
    e.load(d);
    e.toMiddle();
    e.paint();
    QScrollBar *bar = e.box()->verticalScrollBar();
    const int middle = bar->value();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep());
        e.box()->viewport()->repaint();
        if (bar->value() >= bar->maximum()) {
            state.PauseTiming();
            bar->setValue(middle);
            e.paint();
            state.ResumeTiming();
        }
    }
}

void BM_Bold(benchmark::State &state, Doc d)
{
    QAction *bold = editor().form.menuAction(QStringLiteral("Bold"));
    // "<B>" and "</B>" around the three characters.
    editInMiddle(state, d, 7, [bold](Editor &e, int mid) {
        e.box()->select(mid, 3);
        bold->trigger();
    });
}

void BM_Enter(benchmark::State &state, Doc d)
{
    editInMiddle(state, d, 2, [](Editor &e, int mid) {   // Enter puts in a CR LF
        e.box()->setSelStart(mid);
        sendKey(e.box(), Qt::Key_Return, QStringLiteral("\r"));
    });
}

void BM_SelStartAfterEnter(benchmark::State &state, Doc d)
{
    Editor &e = editor();
    e.load(d);
    RichTextBox *box = e.box();
    const int mid = e.toMiddle();
    const int length = box->textLength();
    for (auto _ : state) {
        state.PauseTiming();
        box->setSelStart(mid);
        sendKey(box, Qt::Key_Return, QStringLiteral("\r"));
        e.paint();
        state.ResumeTiming();
        const int caret = box->SelStart();
        state.PauseTiming();
        const int edited = box->textLength();
        box->undo();
        e.paint();
        if (caret != mid + 2 || edited != length + 2 || box->textLength() != length) {
            state.SkipWithError("Enter or its undo did not change the text as expected");
            break;
        }
        state.ResumeTiming();
    }
}

void BM_BackspaceJoin(benchmark::State &state, Doc d)
{
    Editor &e = editor();
    e.load(d);
    const QString text = e.box()->Text();
    const qsizetype lf = text.indexOf(QLatin1Char('\n'), e.middle());
    if (lf < 0) {
        state.SkipWithError("no line end after the middle");
        return;
    }
    const int lineStart = int(lf + 1);
    const int endLength = lf > 0 && text.at(lf - 1) == QLatin1Char('\r') ? 2 : 1;
    editInMiddle(
        state, d, -endLength,
        [](Editor &ed, int at) {
            ed.box()->setSelStart(at);
            sendKey(ed.box(), Qt::Key_Backspace, QString());
        },
        lineStart);
}

// --name=N flags of this program, taken out of argv before Google Benchmark
// sees it; -1 when not given.
double takeFlag(int &argc, char **argv, const char *name)
{
    const std::string prefix = std::string("--") + name + "=";
    double value = -1;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            value = std::atof(argv[i] + prefix.size());
        else
            argv[out++] = argv[i];
    }
    argc = out;
    return value;
}

void registerAll(double maxLongOpenMb, double maxLongEditMb, double idleSeconds)
{
    const int sizesKb[] = {10, 1 << 10, 10 << 10, 20 << 10, 50 << 10, 100 << 10};
    for (int kb : sizesKb) {
        for (Ends ends : {Ends::CrLf, Ends::Lf, Ends::OneLine}) {
            const Doc d{ends, kb};
            if (kb == 20 << 10 && ends == Ends::Lf)
                continue;   // 20 MB compares one line with ordinary lines only
            if (kb == 100 << 10 && ends != Ends::OneLine)
                continue;   // 100 MB: one line only
            const double mb = kb / 1024.0;
            if (d.longParagraphs() && maxLongOpenMb >= 0 && mb > maxLongOpenMb)
                continue;
            ensureFile(d);
            const std::string n = "/" + d.name();
            benchmark::RegisterBenchmark(("BM_Open" + n).c_str(), BM_Open, d)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("BM_IdleCpu" + n).c_str(), BM_IdleCpu, d, idleSeconds)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
            benchmark::RegisterBenchmark(("BM_Text" + n).c_str(), BM_Text, d)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_SelStartAtEnd" + n).c_str(), BM_SelStartAtEnd, d)
                ->Unit(benchmark::kNanosecond);
            benchmark::RegisterBenchmark(("BM_PositionAtEnd" + n).c_str(), BM_PositionAtEnd, d)
                ->Unit(benchmark::kNanosecond);
            benchmark::RegisterBenchmark(("BM_Repaint" + n).c_str(), BM_Repaint, d)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("BM_Scroll" + n).c_str(), BM_Scroll, d)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
            if (d.longParagraphs() && maxLongEditMb >= 0 && mb > maxLongEditMb)
                continue;
            benchmark::RegisterBenchmark(("BM_Type" + n).c_str(), BM_Type, d)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("BM_Bold" + n).c_str(), BM_Bold, d)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("BM_Enter" + n).c_str(), BM_Enter, d)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
            // Few iterations: the untimed Enter and undo cost far more than
            // the read when positions stay cheap.
            benchmark::RegisterBenchmark(("BM_SelStartAfterEnter" + n).c_str(), BM_SelStartAfterEnter, d)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime()
                ->Iterations(100);
            if (ends != Ends::OneLine)
                benchmark::RegisterBenchmark(("BM_BackspaceJoin" + n).c_str(), BM_BackspaceJoin, d)
                    ->Unit(benchmark::kMicrosecond)
                    ->UseRealTime();
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const double maxLongOpenMb = takeFlag(argc, argv, "max_long_open_mb");
    const double maxLongEditMb = takeFlag(argc, argv, "max_long_edit_mb");
    const double idle = takeFlag(argc, argv, "idle_seconds");
    QApplication app(argc, argv);
    registerAll(maxLongOpenMb, maxLongEditMb, idle > 0 ? idle : 3.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theEditor.reset();
    return 0;
}
