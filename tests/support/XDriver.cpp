/*
 * Steers another program's X windows from a test process, with one Xlib connection for looking and
 * a separate xdotool process for each input action. Window ids travel between the functions as
 * decimal strings, and an empty string means no window. Waiting is done by polling with
 * QTest::qWait, so events are handled between looks. App launches the program under a private
 * environment and returns its window id, which the other functions then take.
 */
#include "support/XDriver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace XDriver {

namespace {

Display *display()
{
    // Opened on the first call and shared from then on. A failed open leaves null for good, with
    // no retry, so callers test for it.
    static Display *d = XOpenDisplay(nullptr);
    return d;
}

QByteArray utf8Property(Display *d, Window w, Atom name)
{
    static const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QByteArray value;
    // The limit of 4096 counts 32-bit units, so at most 16384 bytes are read. A property of
    // another type still returns Success, hence the checks on type and format, and the buffer is
    // freed whether or not they pass.
    if (XGetWindowProperty(d, w, name, 0, 4096, False, utf8, &type, &format, &count, &after, &data) == Success
        && type == utf8 && format == 8 && data)
        value = QByteArray(reinterpret_cast<const char *>(data), int(count));
    if (data)
        XFree(data);
    return value;
}

// Depth-first search that tests a window before its children and stops at the first match; 0 means
// none. It has to descend because a window manager may put a program's window inside a frame of
// its own.
Window findNamed(Display *d, Window w, Atom netWmName, const QByteArray &name)
{
    XWindowAttributes attrs;
    if (w != DefaultRootWindow(d) && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable
        && utf8Property(d, w, netWmName) == name)
        return w;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = findNamed(d, children[i], netWmName, name);
        if (children)
            XFree(children);
    }
    return found;
}

} // namespace

QString xdotool(const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    QElapsedTimer clock;
    clock.start();
    // A blocking waitForFinished would stop this process's event loop. A program that fails to
    // start also ends the loop, and the result is then empty.
    while (p.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void key(const QString &keys)
{
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    QTest::qWait(150);
}

QString visibleWindow(const QString &caption)
{
    Display *d = display();
    if (!d)
        return QString();
    XSync(d, False);
    const Window w = findNamed(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WM_NAME", False), caption.toUtf8());
    // Decimal is what xdotool accepts and what toULong() reads back in netWmName and wmName.
    return w ? QString::number(w) : QString();
}

QString waitForWindow(const QString &caption, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The time is checked before each look, so a timeout of 0 returns empty without looking.
    while (clock.elapsed() < timeoutMs) {
        const QString id = visibleWindow(caption);
        if (!id.isEmpty())
            return id;
        QTest::qWait(100);
    }
    return QString();
}

QString noWindow(const QString &caption, int timeoutMs)
{
    // Whole seconds, rounded down: 1500 ms reads as 1 s.
    return QStringLiteral("no window named %1 appeared in %2 s").arg(caption).arg(timeoutMs / 1000);
}

std::optional<QString> netWmName(const QString &window)
{
    Display *d = display();
    if (!d)
        return std::nullopt;
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const int got = XGetWindowProperty(d, Window(window.toULong()), XInternAtom(d, "_NET_WM_NAME", False), 0, 4096,
                                       False, utf8, &type, &format, &count, &after, &data);
    std::optional<QString> name;
    // A property that exists but is empty gives an empty string; a missing one has type None and
    // stays nullopt.
    if (got == Success && type == utf8 && format == 8)
        name = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
    if (data)
        XFree(data);
    return name;
}

QString focusedWindow()
{
    Display *d = display();
    if (!d)
        return QString();
    Window w = 0;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    // None is 0 and PointerRoot is 1; neither is a real window.
    return w > PointerRoot ? QString::number(w) : QString();
}

QString wmName(const QString &window)
{
    Display *d = display();
    XTextProperty prop;
    if (!d || !XGetWMName(d, Window(window.toULong()), &prop))
        return QString();
    char **list = nullptr;
    int count = 0;
    QString name;
    // Decoded to UTF-8 from whichever encoding it carries (STRING,
    // COMPOUND_TEXT, UTF8_STRING), independent of this process's locale.
    if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) == Success && count > 0)
        name = QString::fromUtf8(list[0]);
    if (list)
        XFreeStringList(list);
    XFree(prop.value);
    return name;
}

void focus(const QString &window)
{
    // The first call asks the window manager to activate the window, the second sets the X input
    // focus directly.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    QTest::qWait(300);
}

QString answerFileDialog(const QString &caption, const QString &path)
{
    const QString dialog = waitForWindow(caption);
    if (dialog.isEmpty())
        return noWindow(caption);
    // The typing below names no window, so it goes to whichever has the focus.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), path});
    for (int i = 0; i < 3; ++i) {
        key(QStringLiteral("Return"));
        QTest::qWait(400);
        if (visibleWindow(caption).isEmpty())
            return QString();
    }
    return QStringLiteral("the window named %1 was still there after the name and three Returns").arg(caption);
}

App::App()
    : m_env(QProcessEnvironment::systemEnvironment())
{
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    m_env.insert(QStringLiteral("XDG_STATE_HOME"), m_state.path());
    // Keeps the program on X11 even in a Wayland session, since Xlib could not find its windows
    // otherwise.
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
}

App::~App()
{
    // This runs before the members are destroyed, so the program is given up to five seconds to
    // end before its temporary directories are removed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString App::startWithFile(const QByteArray &file)
{
    m_process.setProcessEnvironment(m_env);
    startWithBytes(m_process, QStringLiteral(VELLORAN_BINARY), file);
    if (!m_process.waitForStarted())
        return QString();
    return waitForWindow(QStringLiteral("Velloran Ver 1.00"));
}

QString App::start(const QStringList &arguments)
{
    m_process.setProcessEnvironment(m_env);
    m_process.start(QStringLiteral(VELLORAN_BINARY), arguments);
    if (!m_process.waitForStarted())
        return QString();
    return waitForWindow(QStringLiteral("Velloran Ver 1.00"));
}

void startWithBytes(QProcess &process, const QString &program, const QByteArray &bytes)
{
    QString escaped;
    // Bytes outside printable ASCII, and backslash and percent, become \0 plus three octal digits:
    // 0xE9 turns into \0351. The fixed width keeps a digit that follows from being read as part of
    // the escape.
    for (const char c : bytes) {
        const uchar u = uchar(c);
        if (u >= 0x20 && u < 0x7F && c != '\\' && c != '%')
            escaped += QLatin1Char(c);
        else
            escaped += QStringLiteral("\\0%1").arg(u, 3, 8, QLatin1Char('0'));
    }
    // The program and the escaped text arrive as $0 and $1, so the shell never parses them as
    // script, and the quotes prevent splitting at spaces. With exec the program replaces the
    // shell, so killing the QProcess reaches the program itself.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '%b' \"$1\")\""), program, escaped});
}

} // namespace XDriver
