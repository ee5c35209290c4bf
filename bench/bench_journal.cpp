// What keeping unsaved edits in the journal costs, in the main window, on a
// 50 MB document of Japanese HTML (CR LF lines), journal on and off in the
// same run:
//   Type/journal:N    one key in the middle until the screen shows it (the
//                     undo after it untimed); CPU time of the whole process,
//                     the journal's worker thread included. longest_ms is the
//                     slowest key of the run, wall time.
//   Paste/journal:N/chars:M   M characters put in at once, as a paste does;
//                     a change larger than a slice is read from the control
//                     on the idle turns after it (untimed, in the counters:
//                     read_ms the wall time until the journal holds it,
//                     read_cpu_ms the window thread's CPU time for it,
//                     turn_ms the longest of those turns)
//   UndoReplaceAll/journal:N   undo of a replace-all of the whole document
//                     (the replace-all untimed): the window thread's CPU
//                     time until the event loop is back (the manual time),
//                     longest_ms its wall time; the reading after it in the
//                     same counters as Paste's
//   HashText/kind:K   the hash that names an opened file's text, made on the
//                     worker after an open: K 2 the SHA-256 of the journals
//                     of the second kind, K 3 the one written now
//   WholeText         the whole text read from the control: what writing the
//                     text on idle would cost the window each time, where
//                     the journal records only what an edit changed
//
//   bench_journal [--mb=N] [google benchmark flags]
#include "editor/Form1.h"
#include "editor/UnsavedJournal.h"
#include "platform/files/EditJournal.h"
#include "platform/files/TextFile.h"
#include "platform/text/RichTextBox.h"
#include "support/JapaneseHtml.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

int documentMb = 50;

struct Editor {
    QTemporaryDir dir;
    QString path;
    Form1 form;
    bool journalOn = false;

    Editor()
    {
        path = dir.filePath(QStringLiteral("doc.html"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(japaneseHtml(qsizetype(documentMb) << 20, QStringLiteral("\r\n"))) < 0)
            qFatal("cannot write %s", qPrintable(path));
        f.close();
        form.Load();
        form.show();
        form.activateWindow();
        box()->setFocus();
        QApplication::processEvents();
    }
    RichTextBox *box() const { return form.RichTextBox1; }

    // The document as opened, with the journal recording or not.
    void ready(bool journal)
    {
        if (box()->textLength() < (documentMb << 19) || journal != journalOn) {
            form.loadFile(path);   // starts the journal's base afresh
            if (!journal)
                form.journal()->discard();   // records nothing until the next open
            journalOn = journal;
            // The open's text is hashed once on the journal's worker (BM_HashText):
            // done before keys are measured.
            QThread::msleep(500);
        }
        const int mid = box()->textLength() / 2;
        box()->setSelStart(mid);
        box()->ensureCursorVisible();
        QApplication::processEvents();
        box()->viewport()->repaint();
    }
};

std::unique_ptr<Editor> theEditor;

Editor &editor()
{
    if (!theEditor)
        theEditor = std::make_unique<Editor>();
    return *theEditor;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The window's idle turns until the journal has read the last change.
struct Reading {
    double wallMs = 0;
    double cpuMs = 0;
    double longestTurnMs = 0;
    int runs = 0;

    void follow(UnsavedJournal *journal)
    {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuSeconds();
        while (journal->isReadingChange()) {
            QElapsedTimer turn;
            turn.start();
            QApplication::processEvents();
            longestTurnMs = std::max(longestTurnMs, double(turn.nsecsElapsed()) / 1e6);
        }
        cpuMs += (threadCpuSeconds() - cpu) * 1e3;
        wallMs += double(clock.nsecsElapsed()) / 1e6;
        ++runs;
    }
    void report(benchmark::State &state) const
    {
        state.counters["read_ms"] = runs ? wallMs / runs : 0;
        state.counters["read_cpu_ms"] = runs ? cpuMs / runs : 0;
        state.counters["turn_ms"] = longestTurnMs;
    }
};

// An edit in the middle until painted, undone untimed; the slowest one's
// wall time as a counter.
template <typename Edit>
void timedEdits(benchmark::State &state, Edit edit)
{
    Editor &e = editor();
    e.ready(state.range(0) != 0);
    if (state.range(0) != 0 && !e.form.journal()->isOn()) {
        state.SkipWithError("the journal is off");
        return;
    }
    const int length = e.box()->textLength();
    const int mid = length / 2;
    qint64 longest = 0;
    Reading reading;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        e.box()->setSelStart(mid);
        edit(e);
        QApplication::processEvents();
        longest = std::max(longest, clock.nsecsElapsed());
        state.PauseTiming();
        reading.follow(e.form.journal());
        const bool changed = e.box()->textLength() != length;
        e.box()->undo();
        QApplication::processEvents();
        if (!changed || e.box()->textLength() != length) {
            state.SkipWithError("the edit or its undo did not change the text as expected");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = double(longest) / 1e6;
    reading.report(state);
}

void BM_Type(benchmark::State &state)
{
    timedEdits(state, [](Editor &e) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(e.box(), &press);
    });
}
BENCHMARK(BM_Type)->ArgName("journal")->Arg(0)->Arg(1)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_Paste(benchmark::State &state)
{
    const QString line = QString::fromUtf8("<P>日本語のテキスト、かな漢字</P>\r\n");
    const QString piece = line.repeated(state.range(1) / line.size());
    timedEdits(state, [&piece](Editor &e) { e.box()->setSelText(piece); });
}
BENCHMARK(BM_Paste)
    ->ArgNames({"journal", "chars"})
    ->ArgsProduct({{0, 1}, {100'000}})
    ->MeasureProcessCPUTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paste)
    ->ArgNames({"journal", "chars"})
    ->ArgsProduct({{0, 1}, {4'000'000}})
    ->MeasureProcessCPUTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The window thread only: the journal's worker runs beside it and freezes nothing.
void BM_UndoReplaceAll(benchmark::State &state)
{
    Editor &e = editor();
    e.ready(state.range(0) != 0);
    if (state.range(0) != 0 && !e.form.journal()->isOn()) {
        state.SkipWithError("the journal is off");
        return;
    }
    const QString before = e.box()->Text();
    QString replaced = before;
    replaced.replace(QStringLiteral("<P>"), QStringLiteral("<p>"));
    qint64 longest = 0;
    Reading reading;
    for (auto _ : state) {
        {
            UnsavedJournal::WholeReplacement whole(e.form.journal(), replaced);
            RichTextBox::EditBlock guard(e.box());
            e.box()->replaceText(replaced);
        }
        QApplication::processEvents();
        QThread::msleep(200);   // the worker writes the new text meanwhile
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuSeconds();
        e.box()->undo();
        QApplication::processEvents();
        state.SetIterationTime(threadCpuSeconds() - cpu);
        longest = std::max(longest, clock.nsecsElapsed());
        reading.follow(e.form.journal());
        if (e.box()->textLength() != before.size()) {
            state.SkipWithError("the undo did not give the text back");
            break;
        }
    }
    state.counters["longest_ms"] = double(longest) / 1e6;
    reading.report(state);
}
BENCHMARK(BM_UndoReplaceAll)
    ->ArgName("journal")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// What an open or a save adds on the journal's worker thread: the SHA-256
// that names the text the edits apply to.
void BM_HashText(benchmark::State &state)
{
    Editor &e = editor();
    e.ready(false);
    const QString text = e.box()->Text();
    const bool current = state.range(0) == 3;
    for (auto _ : state)
        benchmark::DoNotOptimize(current ? EditJournal::hashOf(text) : EditJournal::sha256Of(text));
    state.SetBytesProcessed(int64_t(state.iterations() * text.size() * 2));
}
BENCHMARK(BM_HashText)->ArgName("kind")->Arg(2)->Arg(3)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_WholeText(benchmark::State &state)
{
    Editor &e = editor();
    e.ready(false);
    for (auto _ : state) {
        const QString text = e.box()->Text();
        benchmark::DoNotOptimize(text.constData());
    }
}
BENCHMARK(BM_WholeText)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // The journal in a folder of its own, never the user's.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--mb=", 5) == 0)
            documentMb = std::atoi(argv[i] + 5);
        else
            argv[out++] = argv[i];
    }
    argc = out;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theEditor.reset();
    return 0;
}
