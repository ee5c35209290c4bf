/*
 * Sends key events to a weston compositor by writing lines to a FIFO in its folder, and learns
 * about focus and the X display by reading its log files. Text passes from type() through keyOf(),
 * which finds the key code, to chord() and then send(), which writes one line for each press or
 * release. All paths start from folder(), so check that it is not empty before using the rest.
 */
#include "support/WestonDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

namespace {

bool send(int code, bool down)
{
    const QByteArray fifo = QFile::encodeName(WestonDriver::folder() + QStringLiteral("/keys"));
    // weston holds the FIFO open for reading: this never blocks.
    const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Key code 31 goes out as "31 1" when pressed and "31 0" when released.
    const QByteArray line = QByteArray::number(code) + (down ? " 1\n" : " 0\n");
    // A partial write counts as a failure.
    const bool ok = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ::close(fd);
    // A moment between keys, as a typist leaves: the client sees each one.
    QTest::qWait(15);
    return ok;
}

// The key of an ASCII character on a US keyboard, and whether it takes Shift.
bool keyOf(QChar c, int *code, bool *shift)
{
    // Keys next to each other in a row have consecutive codes, so the position in the string is
    // the offset: 'e' is at 2 in its row, giving KEY_Q + 2, which is KEY_E.
    static const char *rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int firsts[] = {KEY_1, KEY_Q, KEY_A, KEY_Z};
    // A character outside Latin-1 becomes 0. strchr would find that at the string's end, hence the
    // test of lower below.
    const char ch = char(c.toLatin1());
    *shift = ch >= 'A' && ch <= 'Z';
    const char lower = *shift ? char(ch - 'A' + 'a') : ch;
    for (int r = 0; r < 4; ++r)
        if (const char *at = std::strchr(rows[r], lower); at && lower) {
            *code = firsts[r] + int(at - rows[r]);
            return true;
        }
    struct Other { char ch; int code; bool shift; };
    static const Other others[] = {{'-', KEY_MINUS, false}, {'_', KEY_MINUS, true}, {'.', KEY_DOT, false},
                                   {'/', KEY_SLASH, false}, {' ', KEY_SPACE, false}, {'=', KEY_EQUAL, false}};
    for (const Other &o : others)
        if (o.ch == ch) {
            *code = o.code;
            *shift = o.shift;
            return true;
        }
    return false;
}

} // namespace

QString WestonDriver::folder()
{
    // The variable alone is not enough: without the keys entry the folder counts as absent.
    const QString dir = qEnvironmentVariable("VELLORAN_TEST_WESTON");
    return !dir.isEmpty() && QFile::exists(dir + QStringLiteral("/keys")) ? dir : QString();
}

QString WestonDriver::waylandSocket()
{
    return folder() + QStringLiteral("/wayland-velloran");
}

QString WestonDriver::xwaylandDisplay()
{
    QFile log(folder() + QStringLiteral("/weston.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    // A log line ending in "display :1" yields ":1"; the first match counts.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("xserver listening on display (:\\d+)")).match(QString::fromUtf8(log.readAll()));
    return m.hasMatch() ? m.captured(1) : QString();
}

bool WestonDriver::chord(const QList<int> &codes)
{
    bool ok = true;
    // send() stands before ok so that it runs even after a failure: every key is still released,
    // and none stays held down.
    for (int code : codes)
        ok = send(code, true) && ok;
    for (auto it = codes.crbegin(); it != codes.crend(); ++it)
        ok = send(*it, false) && ok;
    return ok;
}

bool WestonDriver::type(const QString &text)
{
    for (QChar c : text) {
        int code = 0;
        bool shift = false;
        // Stops at the first character without a key; those before it have already been typed.
        if (!keyOf(c, &code, &shift))
            return false;
        if (!(shift ? chord({KEY_LEFTSHIFT, code}) : chord({code})))
            return false;
    }
    return true;
}

QString WestonDriver::focus()
{
    QFile log(folder() + QStringLiteral("/focus.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("none");
    const QList<QByteArray> lines = log.readAll().split('\n');
    // Read from the end, because the last focus line tells the present state.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (it->startsWith("focus "))
            return QString::fromUtf8(it->mid(6));
    return QStringLiteral("none");
}

QString WestonDriver::waitForFocus(const QString &caption, int timeoutMs)
{
    // The quotes make the whole caption match: 'Page' is not found in 'Page 2'.
    const QString wanted = QLatin1Char('\'') + caption + QLatin1Char('\'');
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QString now = focus();
        if (now.contains(wanted))
            return QString();
        // Checked after the focus, so even a timeout of 0 looks once.
        if (clock.elapsed() > timeoutMs)
            return QStringLiteral("no window captioned %1 got the focus; it is with: %2").arg(caption, now);
        QTest::qWait(50);
    }
}
