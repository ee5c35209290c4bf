#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// Drives the real program under X for the end-to-end tests: xdotool for real
// keys and clicks, Xlib for finding windows, run while this process keeps its
// event loop turning (it may own the X clipboard the program reads).
//
// Windows are found by _NET_WM_NAME, which always holds UTF-8; WM_NAME is
// read only where a test checks it.
namespace XDriver {

QString xdotool(const QStringList &args, int timeoutMs = 10000);
// Presses keys ("ctrl+c") on the focused window, modifiers cleared.
void key(const QString &keys);
// The first viewable window named exactly `caption`, or an empty id.
QString visibleWindow(const QString &caption);
QString waitForWindow(const QString &caption, int timeoutMs = 15000);
// What a test says when waitForWindow found nothing.
QString noWindow(const QString &caption, int timeoutMs = 15000);
// The window's WM_NAME decoded to Unicode, whatever encoding it was set in;
// empty when it has none or it cannot be decoded.
QString wmName(const QString &window);
// The window's _NET_WM_NAME, or nothing when it has none.
std::optional<QString> netWmName(const QString &window);
// The window that has the keyboard focus.
QString focusedWindow();
// Raises and focuses the window.
void focus(const QString &window);
// Types `path` into the file dialog named `caption` and presses Return until
// the dialog is gone (the first Return may go to the name completer). Empty
// when that worked, otherwise which step failed.
QString answerFileDialog(const QString &caption, const QString &path);

// Starts `program` with the one argument `bytes`, byte for byte: QProcess
// would pass a name that is not UTF-8 as U+FFFD marks. Through sh's printf.
void startWithBytes(QProcess &process, const QString &program, const QByteArray &bytes);

// The program, started with a runtime directory of its own so no other
// copy's lock gets in its way, and a state folder of its own so no journal
// an earlier copy left is offered to it; killed when the test is done with
// it, and nothing else is.
class App
{
public:
    App();
    ~App();
    // Starts it with `arguments` and waits for its main window; the window
    // id, or empty.
    QString start(const QStringList &arguments = {});
    // The same with a file named by its bytes (see startWithBytes).
    QString startWithFile(const QByteArray &file);
    QProcess &process() { return m_process; }
    // The environment it is started in; a test may change it before start.
    QProcessEnvironment &environment() { return m_env; }

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_state;
    QProcessEnvironment m_env;
    QProcess m_process;
};

} // namespace XDriver
