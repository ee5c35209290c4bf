#pragma once
#include <QStringView>
#include "platform/files/TextFile.h"

#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QObject;
class RichTextBox;
class QProgressDialog;
class QWidget;

// Shows that a long command is working. Once the work has taken half a
// second: a busy cursor and a progress dialog, modal to the window, with no
// cancel button unless stopping the work leaves everything as it was
// (Cancellable; the dialog stays until the work has stopped, which a part
// that cannot stop half-way, as reading a file, runs to its end first).
// While it is up the windows keep painting. Work that ends sooner shows
// nothing at all; as it reports, the window still answers the window system
// and repaints, while the user's input waits for its end. Once the progress
// shows, and up to its end, the program drops the user's input (keys,
// clicks, menus, drops, the window's close; all but a click on the
// progress's Cancel button and Escape), also what is still queued when the
// work ends, so no other command starts meanwhile or runs afterwards. Lives
// as long as the work; its end takes the indicator away.
class WorkProgress
{
public:
    enum Stopping { Uncancellable, Cancellable };
    WorkProgress(QWidget *window, const QString &label, Stopping stopping = Uncancellable);
    ~WorkProgress();
    WorkProgress(const WorkProgress &) = delete;
    WorkProgress &operator=(const WorkProgress &) = delete;

    // How far the work has come: done of total; a total of 0 is not known.
    void report(qint64 done, qint64 total);
    // report() as a callback for the file layer.
    TextFile::Progress reporter();
    // A step that reports nothing (the editing control taking or giving its
    // whole text) is about to run, taking about expectedMs: when the work
    // will have taken half a second by its end, the indicator is shown now,
    // with `label` and a bar that only says it is busy, and stays up until
    // the step is over.
    void beforeSilentStep(const QString &label, qint64 expectedMs);

    // The control's whole text, as RichTextBox::Text() gives it, read a
    // slice at a time with the window answering between slices; the reading
    // is reported as the first `share` percent of the work.
    QString textOf(const RichTextBox &box, int share, int sliceChars = SliceChars);
    // Document characters read in one slice: a few milliseconds.
    static constexpr int SliceChars = 1 << 20;
    // What work on a thread of its own tells the window's thread, and is told.
    class Aside
    {
    public:
        // How far the work has come, as report() takes it; called on the
        // work's thread.
        void report(qint64 done, qint64 total);
        // Set by Cancel; the work heeds it.
        std::atomic<bool> stop{false};

    private:
        friend class WorkProgress;
        std::atomic<qint64> m_done{0};
        std::atomic<qint64> m_total{0};
        std::atomic<bool> m_told{false};   // the window's thread is yet to look
        std::function<void()> m_tell;       // set while the work runs
    };
    // Runs `work` on a thread of its own and returns when it has ended,
    // throwing what it threw; the window paints and answers meanwhile.
    // Until the indicator shows, the user's input waits, to go in after the
    // work; then the indicator shows `label` and how far `aside` has come.
    void runAside(const QString &label, Aside &aside, const std::function<void()> &work);
    // Whether the user pressed Cancel.
    bool cancelled() const { return m_cancelled; }

    bool isShown() const { return m_dialog != nullptr; }
    // True while any long command runs.
    static bool isRunning();
    // Runs `then` from the event loop once no long command runs any more
    // (dropped with `context`), in the order given.
    static void afterWork(QObject *context, std::function<void()> then);

    // The clock the delay is measured on, in milliseconds; nullptr restores
    // the real one.
    static void setClockForTesting(std::function<qint64()> clock);

private:
    class InputDiscard;
    class InputHold;
    // Runs `letIn`, which lets events in before the indicator shows, with an
    // input method's text held for the work's end.
    void holdingInput(const std::function<void()> &letIn);
    qint64 elapsed() const;
    void show();
    void paintNow();

    QPointer<QWidget> m_window;
    QString m_label;
    qint64 m_start = 0;
    std::unique_ptr<QProgressDialog> m_dialog;
    std::unique_ptr<InputDiscard> m_discard;
    std::unique_ptr<InputHold> m_hold;
    int m_percent = -1;
    qint64 m_answered = 0;   // when the window system's events were last let in
    Stopping m_stopping;
    bool m_cancelled = false;
};

// How long the editing control takes to take in a whole text of this many
// characters, with room for a machine half as fast: measured in January
// 2027 with bench_control on 50 MB of Japanese HTML in CR LF lines (39.4
// million characters read and set in 0.37 s). Lines in this header are the
// text's lines, each ended by an LF: CR LF, and a bare LF too (shown lines).
inline qint64 msToSetText(qint64 characters) { return characters / 50000; }

// The memory the editing control takes for a text it is given, its layout
// included: measured on 20 million characters set or inserted, some 450
// bytes a line and 3 a character (16.5 bytes a character in lines of 38,
// 4.7 in lines of 218).
inline qint64 controlBytesFor(QStringView text) { return 4 * text.size() + 512 * text.count(u'\n'); }
