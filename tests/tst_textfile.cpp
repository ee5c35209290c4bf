#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/files/Cp932.h"
#include "platform/files/FileName.h"
#include "platform/files/TextFile.h"
#include "support/ProcessMemory.h"
#include "support/Units.h"

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace ProcessMemory;

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Gives `data` up to failAt and then fails, like a disk that goes away
// mid-read; or, with ends set, ends there like a pipe.
class FailingDevice : public QIODevice
{
public:
    FailingDevice(QByteArray data, qsizetype failAt, bool ends = false)
        : m_data(std::move(data)), m_failAt(failAt), m_ends(ends)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = qMin<qint64>(qMin<qint64>(max, 3), m_failAt - m_pos);
        if (n <= 0)
            return m_ends ? 0 : -1;
        memcpy(out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qsizetype m_failAt;
    bool m_ends;
    qsizetype m_pos = 0;
};

// A file that another program keeps appending to: its size is what it was
// when opened, but reading goes on giving bytes (up to a bound, so that a
// reader that follows it still ends).
class GrowingFile : public QIODevice
{
public:
    explicit GrowingFile(qint64 sizeAtOpen) : m_size(sizeAtOpen) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, (qint64(64) << 20) - pos());
        memset(out, 'g', size_t(qMax<qint64>(n, 0)));
        return qMax<qint64>(n, 0);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_size;
};

struct Account {
    uid_t uid;
    gid_t gid;
};

// The account a permission test runs as: ourselves, or nobody when we are
// root (root ignores permissions).
Account testAccount()
{
    if (::geteuid() != 0)
        return {::geteuid(), ::getegid()};
    const passwd *pw = ::getpwnam("nobody");
    return pw ? Account{pw->pw_uid, pw->pw_gid} : Account{::geteuid(), ::getegid()};
}

// Runs job in a child process as the test account, with the file size
// limited to fsizeLimit bytes (0: no limit). Returns the job's result; a
// crash or a signal fails the test.
bool runInChild(rlim_t fsizeLimit, const std::function<bool()> &job, bool asTestAccount = true)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
        if (fsizeLimit) {
            const rlimit lim{fsizeLimit, fsizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
                ::_exit(3);
        }
        const Account a = testAccount();
        if (asTestAccount && ::geteuid() == 0 && a.uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(a.gid) != 0 || ::setuid(a.uid) != 0))
            ::_exit(4);
        ::_exit(job() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        qFatal("child job crashed or could not drop privileges (status %d)", status);
    return WEXITSTATUS(status) == 0;
}

QString bigText()
{
    return QStringLiteral("<P>日本語のテキスト、emoji 😀.</P>\r\n").repeated(4000);
}

// Saves text to path in a child process that a file-size limit kills part
// way through writing; true when it died so.
bool dieDuringSave(const QString &path, const QString &text)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit lim{8192, 8192};   // SIGXFSZ kills at the limit
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            ::_exit(3);
        TextFile::write(path, text);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

QStringList recoveryFiles()
{
    return QDir(TextFile::recoveryFolder()).entryList(QDir::Files | QDir::Hidden);
}

// Sets the modification time of every recovery copy a minute back, as if
// it had been lying there since.
bool backdateCopies()
{
    const QDir dir(TextFile::recoveryFolder());
    const QStringList copies = dir.entryList({QStringLiteral("*.copy")}, QDir::Files | QDir::Hidden);
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    for (const QString &name : copies) {
        if (::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(name)).constData(), times, 0) != 0)
            return false;
    }
    return !copies.isEmpty();
}

} // namespace

Q_DECLARE_METATYPE(TextFile::Error)

class TestTextFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fileNamesKeepTheirBytes_data();
    void fileNamesKeepTheirBytes();
    void reads_data();
    void reads();
    void unopenableGivesNothing();
    void failedReadGivesNothing_data();
    void failedReadGivesNothing();
    void readsLongStream();
    void growingFileIsReadAsOpened();
    void refusesWhatCannotBeHeld();
    void roomIsAskedForInPieces();
    void writes_data();
    void writes();
    void saveOverLongerFileLeavesNoTail();
    void saveKeepsPermissions();
    void saveThroughSymlinkWritesTarget();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void unwritableFolderWritesInPlace();
    void hardLinkedFileIsSavedInPlace();
    void saveOutOfMemoryLeavesNothingBehind_data();
    void saveOutOfMemoryLeavesNothingBehind();
    void killedInPlaceSaveIsRestored_data();
    void killedInPlaceSaveIsRestored();
    void finishedInPlaceSaveIsKept_data();
    void finishedInPlaceSaveIsKept();
    void copyNeverUndoesLaterEdits_data();
    void copyNeverUndoesLaterEdits();
    void staleCopyNeverUndoesLaterSave_data();
    void staleCopyNeverUndoesLaterSave();
    void startDuringSaveLeavesItAlone_data();
    void startDuringSaveLeavesItAlone();
    void reportsProgress_data();
    void reportsProgress();
    void refusesUnsafeTargets_data();
    void refusesUnsafeTargets();
    void randomBytesSurviveOpenAndSave();

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_state;   // the state folder, where in-place saves keep their copies
};

void TestTextFile::initTestCase()
{
    const Account a = testAccount();
    QVERIFY(::chown(QFile::encodeName(m_state.path()).constData(), a.uid, a.gid) == 0);
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
}

// Every name comes back as the same bytes; UTF-8 reads as Qt reads it, and
// what is not UTF-8 never reads as a name that is.
void TestTextFile::fileNamesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("ascii") << QByteArray("/tmp/a b.html") << true;
    QTest::newRow("japanese and an emoji") << QStringLiteral("/家/ホーム😀.html").toUtf8() << true;
    QTest::newRow("shift_jis") << QByteArray("/tmp/\x83\x65\x83\x58\x83\x67.html") << false;
    QTest::newRow("a surrogate in utf-8 form") << QByteArray("/\xED\xB2\x80") << false;
    QTest::newRow("overlong slash") << QByteArray("/a\xC0\xAF") << false;
    QTest::newRow("cut sequence at the end") << QByteArray("/\xE3\x81") << false;
    QTest::newRow("past unicode") << QByteArray("/\xF4\x90\x80\x80") << false;
    QTest::newRow("an escape after an emoji") << QByteArray("/\xF0\x90\x82\x80\x83") << false;
}

void TestTextFile::fileNamesKeepTheirBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, utf8);
    const QString held = FileName::decode(name);
    QCOMPARE(FileName::encode(held), name);
    if (utf8)
        QCOMPARE(held, QString::fromUtf8(name));
    else
        QVERIFY(FileName::decode(held.toUtf8()) != held);
}

void TestTextFile::reads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("a CR LF b") << QByteArray("a\r\nb") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("a CR LF b CR LF") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("LF only: one line") << QByteArray("a\nb\n") << QStringLiteral("a\nb\n\r\n");
    QTest::newRow("CR only") << QByteArray("a\rb\r") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("CR only, no final end") << QByteArray("a\rb") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("LF CR is an LF in a line, then an end") << QByteArray("\n\r\r\n") << QStringLiteral("\n\r\n\r\n");
    // Long runs are scanned sixteen bytes at a time.
    QTest::newRow("CR LF across sixteen bytes") << QByteArray(15, 'a') + "\r\nb"
                                                << QString(15, QLatin1Char('a')) + QStringLiteral("\r\nb\r\n");
    QTest::newRow("lone CR far into the file") << QByteArray(40, 'a') + "\r\n" + QByteArray(30, 'b') + "\rc\r\n"
                                               << QString(40, QLatin1Char('a')) + QStringLiteral("\r\n")
                                                      + QString(30, QLatin1Char('b')) + QStringLiteral("\r\nc\r\n");
    QTest::newRow("only a line end") << QByteArray("\r\n") << QStringLiteral("\r\n");
    QTest::newRow("Shift_JIS") << QByteArray("\x93\xfa\x96\x7b\r\n") << QStringLiteral("日本\r\n");
    QTest::newRow("UTF-8 read as 932") << QByteArray("\xe3\x81\x82\r\n")
                                       << units({0x7E3A, 0xDC82, u'\r', u'\n'});
    QTest::newRow("UTF-16LE read as 932") << QByteArray("\xff\xfe" "a\0\r\0\n\0", 8)
                                          << units({0xDCFF, 0xDCFE, u'a', 0, u'\r', u'\n', 0, u'\n', 0, u'\r', u'\n'});
}

void TestTextFile::reads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString path = m_dir.filePath(QStringLiteral("in.html"));
    QVERIFY(writeBytes(path, bytes));
    const auto read = TextFile::read(path);
    QVERIFY(read);
    QCOMPARE(*read, text);
}

void TestTextFile::unopenableGivesNothing()
{
    QVERIFY(!TextFile::read(m_dir.filePath(QStringLiteral("missing.html"))));
    // Not documents: a folder, a pipe (opening it would wait for a writer
    // for ever) and a device without an end.
    QVERIFY(!TextFile::read(m_dir.path()));
    const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!TextFile::read(fifo));
    QVERIFY(!TextFile::read(QStringLiteral("/dev/zero")));
    QVERIFY(!TextFile::read(m_dir.path()));
}

// A read that fails part way is a file that cannot be read: nothing of it
// is given, wherever it failed.
void TestTextFile::failedReadGivesNothing_data()
{
    QTest::addColumn<int>("failAt");
    // The file is "a" CR LF "bb" CR "c".
    QTest::newRow("before anything") << 0;
    QTest::newRow("inside the first line") << 1;
    QTest::newRow("between CR and LF") << 2;
    QTest::newRow("after a lone CR") << 6;
}

void TestTextFile::failedReadGivesNothing()
{
    QFETCH(int, failAt);
    FailingDevice dev(QByteArray("a\r\nbb\rc"), failAt);
    TextFile::Error error = TextFile::Error::None;
    QCOMPARE(TextFile::read(dev, &error), std::nullopt);
    QCOMPARE(error, TextFile::Error::ReadFailed);
}

// A stream of unknown length, longer than the first buffer, read whole.
void TestTextFile::readsLongStream()
{
    const QByteArray data = QByteArray("line\r\n").repeated(40000);
    FailingDevice dev(data, data.size(), true);
    QCOMPARE(TextFile::read(dev), QString::fromLatin1(data));
}

void TestTextFile::growingFileIsReadAsOpened()
{
    GrowingFile file(100000);
    const auto text = TextFile::read(file);
    QVERIFY(text);
    QCOMPARE(text->size(), 100000 + 2);
}

// Refused before anything is read: a file larger than the editor holds
// (a sparse terabyte), and one whose reading the memory left cannot hold.
// A real file whose reading fails at once (EIO) gives nothing either.
void TestTextFile::refusesWhatCannotBeHeld()
{
    const QString huge = m_dir.filePath(QStringLiteral("huge.html"));
    {
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(1) << 40));
    }
    TextFile::Error error = TextFile::Error::None;
    QCOMPARE(TextFile::read(huge, &error), std::nullopt);
    QCOMPARE(error, TextFile::Error::TooLarge);

    QCOMPARE(TextFile::read(QStringLiteral("/proc/self/mem"), &error), std::nullopt);
    QCOMPARE(error, TextFile::Error::ReadFailed);

#if defined(__SANITIZE_ADDRESS__)
    QSKIP("an address-space limit leaves no room for the sanitizer's shadow memory");
#else
    const QString big = m_dir.filePath(QStringLiteral("big.html"));
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(200) << 20));
    }
    // Room for the file's bytes but not for them and their text together.
    QVERIFY(runInChild(0, [&] {
        const rlim_t limit = rlim_t(addressSpaceInUse() + (qint64(300) << 20));
        const rlimit lim{limit, limit};
        TextFile::Error e = TextFile::Error::None;
        return ::setrlimit(RLIMIT_AS, &lim) == 0 && !TextFile::read(big, &e) && e == TextFile::Error::OutOfMemory;
    }, false));
#endif
}

qint64 meminfoBytes(const char *field)
{
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Room is what the machine holds without swapping: the system would give
// far more address space (each piece alone is within its guess), and using
// it would push the machine into swap or the out-of-memory killer. The
// memory an open or an edit takes comes in many allocations, asked for in
// pieces held together, so an address-space limit still counts them all.
void TestTextFile::roomIsAskedForInPieces()
{
    const qint64 available = meminfoBytes("MemAvailable:");
    QVERIFY(available > 0);
    // With room for other programs' needs changing meanwhile.
    QVERIFY(!TextFile::roomFor(available * 5 / 4 + (qint64(256) << 20)));
    QVERIFY(TextFile::roomFor(available / 4));
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("an address-space limit leaves no room for the sanitizer's shadow memory");
#else
    QVERIFY(runInChild(0, [] {
        const rlim_t limit = rlim_t(addressSpaceInUse() + (qint64(1) << 30));
        const rlimit lim{limit, limit};
        return ::setrlimit(RLIMIT_AS, &lim) == 0 && TextFile::roomFor(qint64(512) << 20)
               && !TextFile::roomFor(qint64(2) << 30) && TextFile::roomFor(qint64(512) << 20);
    }, false));
#endif
}

void TestTextFile::writes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QString() << QByteArray("\r\n");
    QTest::newRow("no final line end") << QStringLiteral("<HTML>\r\n</HTML>") << QByteArray("<HTML>\r\n</HTML>\r\n");
    QTest::newRow("lone LF and CR kept") << QStringLiteral("a\nb\r") << QByteArray("a\nb\r\r\n");
    QTest::newRow("Japanese and emoji") << QStringLiteral("日本😀") << QByteArray("\x93\xfa\x96\x7b&#x1F600;\r\n");
}

void TestTextFile::writes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("out.html"));
    QFile::remove(path);
    QVERIFY(TextFile::write(path, text));
    QCOMPARE(readBytes(path), bytes);
}

void TestTextFile::saveOverLongerFileLeavesNoTail()
{
    const QString path = m_dir.filePath(QStringLiteral("long.html"));
    QVERIFY(writeBytes(path, QByteArray(10000, 'x')));
    QVERIFY(TextFile::write(path, u"short"));
    QCOMPARE(readBytes(path), QByteArray("short\r\n"));
}

void TestTextFile::saveKeepsPermissions()
{
    const QString path = m_dir.filePath(QStringLiteral("perm.html"));
    QVERIFY(writeBytes(path, "old"));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    QVERIFY(TextFile::write(path, u"new"));
    QCOMPARE(readBytes(path), QByteArray("new\r\n"));
    QCOMPARE(modeOf(path), mode_t(0640));
}

void TestTextFile::saveThroughSymlinkWritesTarget()
{
    const QString target = m_dir.filePath(QStringLiteral("target.html"));
    const QString link = m_dir.filePath(QStringLiteral("link.html"));
    QVERIFY(writeBytes(target, "old"));
    QVERIFY(QFile::link(target, link));
    QVERIFY(TextFile::write(link, u"new"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readBytes(target), QByteArray("new\r\n"));
}

// Each way a save can fail leaves the old file byte for byte, and no stray
// file beside it.
void TestTextFile::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<bool>("fileWritable");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<int>("sizeLimit");
    QTest::newRow("file size limit") << true << true << true << 8192;
    QTest::newRow("read-only file") << true << false << true << 0;
    QTest::newRow("read-only folder, new file") << false << true << false << 0;
    QTest::newRow("read-only folder and file") << false << false << true << 0;
    QTest::newRow("read-only folder, file size limit") << false << true << true << 8192;
}

void TestTextFile::failedSaveKeepsOldFile()
{
    QFETCH(bool, folderWritable);
    QFETCH(bool, fileWritable);
    QFETCH(bool, fileExists);
    QFETCH(int, sizeLimit);

    const Account a = testAccount();
    if (::geteuid() == 0 && a.uid == 0)
        QSKIP("running as root without a nobody account: permissions cannot be tested");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    const QByteArray old = QByteArray("old contents\r\n").repeated(300); // 4200 bytes, under the limit
    if (fileExists) {
        QVERIFY(writeBytes(path, old));
        QVERIFY(::chown(QFile::encodeName(path).constData(), a.uid, a.gid) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), fileWritable ? 0644 : 0444) == 0);
    }
    const QByteArray dirName = QFile::encodeName(dir.path());
    QVERIFY(::chown(dirName.constData(), a.uid, a.gid) == 0);
    QVERIFY(::chmod(dirName.constData(), folderWritable ? 0755 : 0555) == 0);

    const QString text = bigText();
    QVERIFY(!runInChild(rlim_t(sizeLimit), [&] { return TextFile::write(path, text); }));

    QVERIFY(::chmod(dirName.constData(), 0755) == 0);
    QCOMPARE(QFileInfo::exists(path), fileExists);
    if (fileExists)
        QVERIFY(readBytes(path) == old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
             fileExists ? 1 : 0);
}

void TestTextFile::unwritableFolderWritesInPlace()
{
    const Account a = testAccount();
    if (::geteuid() == 0 && a.uid == 0)
        QSKIP("running as root without a nobody account: permissions cannot be tested");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    QVERIFY(writeBytes(path, QByteArray(5000, 'x')));
    QVERIFY(::chown(QFile::encodeName(path).constData(), a.uid, a.gid) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    const QByteArray dirName = QFile::encodeName(dir.path());
    QVERIFY(::chmod(dirName.constData(), 0555) == 0);

    QVERIFY(runInChild(0, [&] { return TextFile::write(path, u"日本"); }));

    QVERIFY(::chmod(dirName.constData(), 0755) == 0);
    QCOMPARE(readBytes(path), QByteArray("\x93\xfa\x96\x7b\r\n"));
    QCOMPARE(modeOf(path), mode_t(0640));
}

// A file that is not code page 932 (here 1 MB of random bytes without CR)
// saves back as it was, followed by the line end reading gives its last line
// and the one saving adds. Codes the page defines twice are kept out: they
// are written in their preferred form.
void TestTextFile::randomBytesSurviveOpenAndSave()
{
    QRandomGenerator rng(1932);
    QByteArray bytes(1 << 20, Qt::Uninitialized);
    rng.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    for (char &b : bytes) {
        const uchar u = uchar(b);
        if (u == '\r' || u == 0x87 || u == 0xED || u == 0xEE || u >= 0xFA)
            b = ' ';
    }
    const QString path = m_dir.filePath(QStringLiteral("random.bin"));
    QVERIFY(writeBytes(path, bytes));
    const auto text = TextFile::read(path);
    QVERIFY(text);
    QVERIFY(TextFile::write(path, *text));
    const QByteArray back = readBytes(path);
    QCOMPARE(back.size(), bytes.size() + 4);
    QVERIFY(back == bytes + "\r\n\r\n");
}

void TestTextFile::hardLinkedFileIsSavedInPlace()
{
    const QString path = m_dir.filePath(QStringLiteral("linked.html"));
    const QString other = m_dir.filePath(QStringLiteral("other-link.html"));
    QVERIFY(writeBytes(path, "old"));
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    QVERIFY(TextFile::write(path, u"new"));
    QCOMPARE(readBytes(other), QByteArray("new\r\n"));
    QVERIFY(QDir(TextFile::recoveryFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QFile::remove(other);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Memory runs out part-way through a save (the progress reporter stands in
// for the allocation that fails: it is called between the steps that
// allocate): the save fails, the file keeps its old bytes, and nothing is
// left open or lying about, neither a half-made file nor a recovery copy.
void TestTextFile::saveOutOfMemoryLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("hardLink");
    QTest::addColumn<int>("failingStep");
    QTest::newRow("new file beside the old, first piece") << false << 1;
    QTest::newRow("new file beside the old, later piece") << false << 3;
    QTest::newRow("in place, while the copy is made") << true << 1;
    QTest::newRow("in place, before writing") << true << 2;
    QTest::newRow("in place, while writing") << true << 4;
}

void TestTextFile::saveOutOfMemoryLeavesNothingBehind()
{
    QFETCH(bool, hardLink);
    QFETCH(int, failingStep);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    const QByteArray old = QByteArray("old contents\r\n").repeated(300);
    QVERIFY(writeBytes(path, old));
    if (hardLink)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(QStringLiteral("other.html"))).constData()), 0);
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const int descriptors = openDescriptors();

    int step = 0;
    TextFile::Error error = TextFile::Error::None;
    QVERIFY(!TextFile::write(path, bigText(), &error, [&](qint64, qint64) {
        if (++step == failingStep)
            throw std::bad_alloc();
    }));
    QCOMPARE(step, failingStep);
    QCOMPARE(error, TextFile::Error::OutOfMemory);
    QVERIFY(readBytes(path) == old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QCOMPARE(recoveryFiles(), QStringList());
    QCOMPARE(openDescriptors(), descriptors);
}

// The program dies during an in-place save (here the write crosses a
// file-size limit, which kills it); the next start puts the old contents
// back, and only then is the recovery copy gone.
void TestTextFile::killedInPlaceSaveIsRestored_data()
{
    QTest::addColumn<bool>("hardLink");
    QTest::addColumn<QString>("name");
    QTest::newRow("folder that takes no new file") << false << QStringLiteral("doc.html");
    QTest::newRow("file with another hard link") << true << QStringLiteral("doc.html");
    QTest::newRow("name with a line end") << true << QStringLiteral("doc\n2.html");
}

void TestTextFile::killedInPlaceSaveIsRestored()
{
    QFETCH(bool, hardLink);
    QFETCH(QString, name);
    const Account a = testAccount();
    if (!hardLink && ::geteuid() == 0 && a.uid == 0)
        QSKIP("running as root without a nobody account: permissions cannot be tested");
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QString other = dir.filePath(QStringLiteral("other.html"));
    const QByteArray old = QByteArray("old contents\r\n").repeated(300);
    QVERIFY(writeBytes(path, old));
    if (hardLink)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    QVERIFY(::chown(QFile::encodeName(path).constData(), a.uid, a.gid) == 0);
    const QByteArray dirName = QFile::encodeName(dir.path());
    QVERIFY(::chown(dirName.constData(), a.uid, a.gid) == 0);
    QVERIFY(::chmod(dirName.constData(), hardLink ? 0755 : 0555) == 0);

    const QString text = bigText();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit lim{8192, 8192};   // SIGXFSZ kills at the limit
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0
            || (::geteuid() == 0 && a.uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(a.gid) != 0 || ::setuid(a.uid) != 0)))
            ::_exit(3);
        TextFile::write(path, text);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ, "the save was not cut short");
    QVERIFY(readBytes(path) != old);   // it died with the file half written

    QCOMPARE(TextFile::restoreUnfinishedSaves().restored, QStringList{path});
    QVERIFY(::chmod(dirName.constData(), 0755) == 0);
    QVERIFY(readBytes(path) == old);
    if (hardLink)
        QVERIFY(readBytes(other) == old);
    QVERIFY(QDir(TextFile::recoveryFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    const TextFile::Recovery again = TextFile::restoreUnfinishedSaves();
    QVERIFY(again.restored.isEmpty() && again.notRestored.isEmpty());
}

// The program dies after an in-place save has finished, before it removed
// its recovery copy. The next start keeps a file that holds the whole new
// contents, and puts the old ones back when the save had not begun, or had
// not finished, writing over it (those states are laid into the file the
// real save left).
void TestTextFile::finishedInPlaceSaveIsKept_data()
{
    QTest::addColumn<QString>("killed");
    QTest::newRow("before the write") << QStringLiteral("before");
    QTest::newRow("during the write") << QStringLiteral("during");
    QTest::newRow("after the write finished") << QStringLiteral("after");
}

void TestTextFile::finishedInPlaceSaveIsKept()
{
    QFETCH(QString, killed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    const QString other = dir.filePath(QStringLiteral("other.html"));
    const QByteArray old = QByteArray("old contents\r\n").repeated(30000);
    QVERIFY(writeBytes(path, old));
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    const QString text = bigText();
    const QByteArray saved = Cp932::encode(text) + "\r\n";
    QVERIFY(saved.size() < old.size());

    const pid_t pid = ::fork();
    if (pid == 0) {
        TextFile::write(path, text, nullptr, [](qint64 done, qint64 total) {
            if (done == total)
                ::kill(::getpid(), SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the save was not stopped at its end");
    QVERIFY(readBytes(path) == saved);
    QCOMPARE(QDir(TextFile::recoveryFolder()).entryList({QStringLiteral("*.copy")}, QDir::Files).size(), 1);

    if (killed == QLatin1String("before"))
        QVERIFY(writeBytes(path, old));
    else if (killed == QLatin1String("during"))
        QVERIFY(writeBytes(path, saved.left(saved.size() / 2) + old.mid(saved.size() / 2)));
    const bool finished = killed == QLatin1String("after");

    QCOMPARE(TextFile::restoreUnfinishedSaves().restored, finished ? QStringList() : QStringList{path});
    QVERIFY(readBytes(path) == (finished ? saved : old));
    QVERIFY(readBytes(other) == readBytes(path));
    QVERIFY(QDir(TextFile::recoveryFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The program dies during an in-place save. Its copy may wait for a start
// that can reach the file while the user edits the file in another
// program: those edits are kept, and so is the copy. A save that takes
// long is still its own last change.
void TestTextFile::copyNeverUndoesLaterEdits_data()
{
    QTest::addColumn<bool>("slowSave");
    QTest::addColumn<bool>("editedLater");
    QTest::newRow("left as the save left it") << false << false;
    QTest::newRow("slow save, left as it left it") << true << false;
    QTest::newRow("edited later by another program") << false << true;
}

void TestTextFile::copyNeverUndoesLaterEdits()
{
    QFETCH(bool, slowSave);
    QFETCH(bool, editedLater);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    const QString other = dir.filePath(QStringLiteral("other.html"));
    const QByteArray old = QByteArray("old contents\r\n").repeated(300);
    QVERIFY(writeBytes(path, old));
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    const QString text = bigText();

    const pid_t pid = ::fork();
    if (pid == 0) {
        int pieces = 0;
        TextFile::write(path, text, nullptr, [&](qint64 done, qint64) {
            if (done <= old.size() + 1)
                return;   // still making the copy
            // A slow save: a minute seems to pass after its first piece.
            if (++pieces == 1 && slowSave && !backdateCopies())
                ::_exit(3);
            if (pieces == 3)
                ::kill(::getpid(), SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the save was not stopped part way");
    QVERIFY(readBytes(path) != old);

    const QByteArray edited("edited in another program\r\n");
    if (editedLater) {
        QVERIFY(backdateCopies());
        QVERIFY(writeBytes(path, edited));
    }
    const TextFile::Recovery start = TextFile::restoreUnfinishedSaves();
    QCOMPARE(start.restored, editedLater ? QStringList() : QStringList{path});
    QCOMPARE(start.notRestored, editedLater ? QStringList{path} : QStringList());
    QVERIFY(readBytes(path) == (editedLater ? edited : old));
    QVERIFY(readBytes(other) == readBytes(path));
    QCOMPARE(recoveryFiles().size(), editedLater ? 1 : 0);
    for (const QString &name : recoveryFiles())
        QVERIFY(QFile::remove(QDir(TextFile::recoveryFolder()).filePath(name)));
}

// A start that cannot reach the file (a share not mounted, the file moved
// away) keeps its recovery copy and says so. A later save of that file
// finishes it: the next start must not put the old contents back over it,
// whichever way the save was written.
void TestTextFile::staleCopyNeverUndoesLaterSave_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("saved in place") << true;
    QTest::newRow("saved beside and renamed") << false;
}

void TestTextFile::staleCopyNeverUndoesLaterSave()
{
    QFETCH(bool, inPlace);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    const QString other = dir.filePath(QStringLiteral("other.html"));
    const QString away = dir.filePath(QStringLiteral("away.html"));
    QVERIFY(writeBytes(path, QByteArray("old contents\r\n").repeated(300)));
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    QVERIFY(dieDuringSave(path, bigText()));

    QVERIFY(QFile::rename(path, away));
    TextFile::Recovery start = TextFile::restoreUnfinishedSaves();
    QCOMPARE(start.restored, QStringList());
    QCOMPARE(start.notRestored, QStringList{path});
    QCOMPARE(recoveryFiles().size(), 1);

    QVERIFY(QFile::rename(away, path));
    if (!inPlace)
        QVERIFY(QFile::remove(other));
    QVERIFY(TextFile::write(path, u"newer work"));
    start = TextFile::restoreUnfinishedSaves();
    QCOMPARE(readBytes(path), QByteArray("newer work\r\n"));
    QCOMPARE(start.restored, QStringList());
    QCOMPARE(start.notRestored, QStringList());
    QVERIFY(recoveryFiles().isEmpty());
}

// Another copy of the program starts while this one saves in place (a
// home shared between hosts, or no lock to be had): its recovery neither
// removes the copy being made nor puts the old contents back mid-write.
void TestTextFile::startDuringSaveLeavesItAlone_data()
{
    QTest::addColumn<bool>("copying");
    QTest::newRow("while the old contents are copied") << true;
    QTest::newRow("while the file is written") << false;
}

void TestTextFile::startDuringSaveLeavesItAlone()
{
    QFETCH(bool, copying);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    const QString other = dir.filePath(QStringLiteral("other.html"));
    const QByteArray old = QByteArray("old contents\r\n").repeated(3000);
    QVERIFY(writeBytes(path, old));
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    const QString text = bigText();

    std::optional<TextFile::Recovery> seen;
    // The copy's steps come first, one for each old byte.
    const TextFile::Progress startAnother = [&](qint64 done, qint64) {
        if (!seen && (done <= old.size()) == copying && done > 0)
            seen = TextFile::restoreUnfinishedSaves();
    };
    QVERIFY(TextFile::write(path, text, nullptr, startAnother));
    QVERIFY(seen);
    QCOMPARE(seen->restored, QStringList());
    QCOMPARE(seen->notRestored, QStringList());
    QVERIFY(readBytes(path) == Cp932::encode(text) + "\r\n");
    QVERIFY(recoveryFiles().isEmpty());
}

// Reading and writing report how far they have come, piece by piece, up to
// their total, and give the same result as without a report.
void TestTextFile::reportsProgress_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("read") << QStringLiteral("read");
    QTest::newRow("write beside the old file") << QStringLiteral("write");
    QTest::newRow("write in place") << QStringLiteral("in place");
}

void TestTextFile::reportsProgress()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    const QString text = bigText().repeated(20);   // about 3.6 MB, several pieces
    const QByteArray bytes = Cp932::encode(text) + "\r\n";
    QVERIFY(writeBytes(path, QByteArray("old\r\n").repeated(100000)));
    const QString other = dir.filePath(QStringLiteral("other.html"));
    if (how == QLatin1String("in place"))
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

    QList<QPair<qint64, qint64>> seen;
    const TextFile::Progress record = [&seen](qint64 done, qint64 total) { seen.append({done, total}); };
    if (how == QLatin1String("read")) {
        QVERIFY(writeBytes(path, bytes));
        const auto read = TextFile::read(path, nullptr, record);
        QVERIFY(read);
        QCOMPARE(*read, TextFile::read(path).value());
    } else {
        QVERIFY(TextFile::write(path, text, nullptr, record));
        QVERIFY(readBytes(path) == bytes);
    }

    QVERIFY2(seen.size() >= 4, "not reported piece by piece");
    const qint64 total = seen.first().second;
    QVERIFY(total > 0);
    qint64 last = 0;
    bool between = false;
    for (const auto &[done, t] : seen) {
        QCOMPARE(t, total);
        QVERIFY(done >= last && done <= total);
        between = between || (done > 0 && done < total);
        last = done;
    }
    QVERIFY(between);
    QCOMPARE(last, total);
}

// Targets a save refuses, leaving them as they were: another user's link in
// a sticky folder everyone may write to (unless the folder's owner made it,
// or we did), a pipe, a loop of links.
void TestTextFile::refusesUnsafeTargets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("linkOwner");   // -1: ourselves, -2: the folder's owner
    QTest::addColumn<bool>("sticky");
    QTest::addColumn<TextFile::Error>("error");
    QTest::newRow("another user's link, sticky folder") << "link" << 65534 << true << TextFile::Error::UnsafeLink;
    QTest::newRow("another user's link, folder not sticky") << "link" << 65534 << false << TextFile::Error::None;
    QTest::newRow("our own link, sticky folder") << "link" << -1 << true << TextFile::Error::None;
    QTest::newRow("the folder owner's link, sticky folder") << "link" << -2 << true << TextFile::Error::None;
    QTest::newRow("pipe") << "fifo" << -1 << false << TextFile::Error::NotRegularFile;
    QTest::newRow("loop of links") << "loop" << -1 << false << TextFile::Error::LinkLoop;
}

void TestTextFile::refusesUnsafeTargets()
{
    QFETCH(QString, kind);
    QFETCH(int, linkOwner);
    QFETCH(bool, sticky);
    QFETCH(TextFile::Error, error);
    QTemporaryDir dir;
    const QString shared = dir.filePath(QStringLiteral("shared"));
    const QString target = dir.filePath(QStringLiteral("target.html"));
    const QString path = shared + QStringLiteral("/report.html");
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(writeBytes(target, "theirs"));
    const uid_t folderOwner = 12345;   // neither us nor the link's owner
    if (kind == QLatin1String("link")) {
        if (::geteuid() != 0)
            QSKIP("giving files to other users needs root");
        QVERIFY(QFile::link(target, path));
        const uid_t owner = linkOwner == -1 ? ::geteuid() : linkOwner == -2 ? folderOwner : uid_t(linkOwner);
        QCOMPARE(::lchown(QFile::encodeName(path).constData(), owner, gid_t(-1)), 0);
        QCOMPARE(::chown(QFile::encodeName(shared).constData(), folderOwner, gid_t(-1)), 0);
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), sticky ? 01777 : 0777), 0);
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        const QString back = shared + QStringLiteral("/back.html");
        QVERIFY(QFile::link(back, path));
        QVERIFY(QFile::link(path, back));
    }
    TextFile::Error got = TextFile::Error::None;
    QCOMPARE(TextFile::write(path, u"ours", &got), error == TextFile::Error::None);
    QCOMPARE(got, error);
    QCOMPARE(readBytes(target), QByteArray(error == TextFile::Error::None ? "ours\r\n" : "theirs"));
    struct stat st;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    QVERIFY(kind == QLatin1String("fifo") ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
}

QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
