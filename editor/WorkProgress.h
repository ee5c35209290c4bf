#pragma once
#include <QStringView>
#include "platform/files/TextFile.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QObject;
class RichTextBox;
class QProgressDialog;
class QWidget;

// Shows that a long command is working. Once the work has taken half a
// second: a busy cursor and a progress dialog, modal to the window, with no
// cancel button (the work cannot be stopped half-way without losing
// something). While it is up the windows keep painting. Work that ends
// sooner shows nothing at all; as it reports, the window still answers the
// window system and repaints, while the user's input waits for its end.
// Once the progress shows, and up to its end,
// the program drops the user's input (keys, clicks, menus, drops, the
// window's close), also what is still queued when the work ends, so no other
// command starts meanwhile or runs afterwards. Lives as long as the work; its
// end takes the indicator away.
class WorkProgress
{
public:
    WorkProgress(QWidget *window, const QString &label);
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
