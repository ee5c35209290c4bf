#pragma once
#include <functional>

// The signals that ask the program to end (SIGTERM from a logout or a
// service manager, SIGHUP from a closed terminal, SIGINT from Ctrl+C). The
// handler only notes the signal. The program then ends as that signal
// ends it, after the registered cleanups have run, once no work holds the
// end off: at once from the event loop when it is idle, or when the last
// Hold ends. Work that must finish its cleanup before the program ends (a
// save: its temporary file removed, or the old contents put back) holds
// it, checks pending() between its pieces and stops early.
namespace EndSignals {

// Catches the signals. Call once, from the thread of the event loop, with
// a QCoreApplication made; the event loop then ends the program when idle.
void install();

// Runs cleanup before the program ends on one of the signals, on the
// thread that ends it (the event loop's, or the one whose Hold ends last),
// never in the signal handler: it may write files and take locks. Run in
// the reverse order of registration. Keep what it uses alive to the end.
// Work that checks pending() stops at once in a cleanup (TextFile::write
// does): a cleanup writes its files itself.
void atEnd(std::function<void()> cleanup);

// The signal that asked the program to end, or 0.
int pending();

// While one lives, the program does not end on the signals; the last to
// end ends it when one came.
class Hold
{
public:
    Hold();
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

} // namespace EndSignals
