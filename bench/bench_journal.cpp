// What keeping unsaved edits in the journal costs, in the main window, on a
// 50 MB document of Japanese HTML (CR LF lines), journal on and off in the
// same run:
//   Type/journal:N    one key in the middle until the screen shows it (the
//                     undo after it untimed); CPU time of the whole process,
//                     the journal's worker thread included. longest_ms is the
//                     slowest key of the run, wall time.
//   Paste/journal:N/chars:M   M characters put in at once, as a paste does:
//                     the journal reads what came in from the control
//   HashText          the SHA-256 of the whole text, on the worker after an open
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
            QThread::msleep(1500);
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
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        e.box()->setSelStart(mid);
        edit(e);
        QApplication::processEvents();
        longest = std::max(longest, clock.nsecsElapsed());
        state.PauseTiming();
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

// What an open or a save adds on the journal's worker thread: the SHA-256
// that names the text the edits apply to.
void BM_HashText(benchmark::State &state)
{
    Editor &e = editor();
    e.ready(false);
    const QString text = e.box()->Text();
    for (auto _ : state)
        benchmark::DoNotOptimize(EditJournal::sha256Of(text));
    state.SetBytesProcessed(int64_t(state.iterations() * text.size() * 2));
}
BENCHMARK(BM_HashText)->Iterations(5)->Unit(benchmark::kMillisecond);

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
