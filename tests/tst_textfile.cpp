#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/files/Cp932.h"
#include "platform/files/EndSignals.h"
#include "platform/files/FileName.h"
#include "platform/files/TextFile.h"
#include "support/FileBytes.h"
#include "support/NoTmpFile.h"
#include "support/ProcessMemory.h"
#include "support/Units.h"

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace ProcessMemory;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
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

// The state folder of the test account, where its in-place saves keep
// their copies: a start trusts only a recovery folder of its own user's.
QByteArray accountStateHome;

// Becomes the test account for good, in its own state folder; false when
// that fails.
bool becomeTestAccount()
{
    const Account a = testAccount();
    if (::geteuid() == 0 && a.uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(a.gid) != 0 || ::setuid(a.uid) != 0))
        return false;
    qputenv("XDG_STATE_HOME", accountStateHome);
    return true;
}

// What a start as the test account does with the copies its saves left.
TextFile::Recovery restoreAsTestAccount()
{
    const Account a = testAccount();
    const bool root = ::geteuid() == 0 && a.uid != 0;
    const QByteArray ours = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", accountStateHome);
    if (root && (::setegid(a.gid) != 0 || ::seteuid(a.uid) != 0))
        qFatal("could not become the test account");
    TextFile::Recovery recovery = TextFile::restoreUnfinishedSaves();
    if (root && (::seteuid(0) != 0 || ::setegid(0) != 0))
        qFatal("could not become root again");
    qputenv("XDG_STATE_HOME", ours);
    return recovery;
}

QStringList accountRecoveryFiles()
{
    return QDir(QFile::decodeName(accountStateHome) + QStringLiteral("/velloran/recovery")).entryList(QDir::Files | QDir::Hidden);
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
        if (asTestAccount && !becomeTestAccount())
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

// A file-size limit that cuts an in-place save of bigText() over a file of
// a few kB in the middle of its write: more than the recovery copy takes
// (the old bytes and the log of the pieces written), less than the text.
constexpr rlim_t midWriteLimit = 100000;

// Saves text to path in a child process that a file-size limit kills part
// way through writing; true when it died so.
bool dieDuringSave(const QString &path, const QString &text)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit lim{midWriteLimit, midWriteLimit};   // SIGXFSZ kills at the limit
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

// Moves the modification time of every recovery copy by `seconds`, as if
// it had been lying there since, or the clock had been set back.
bool shiftCopies(int seconds)
{
    const QDir dir(TextFile::recoveryFolder());
    const QStringList copies = dir.entryList({QStringLiteral("*.copy")}, QDir::Files | QDir::Hidden);
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += seconds;
    times[1] = times[0];
    for (const QString &name : copies) {
        if (::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(name)).constData(), times, 0) != 0)
            return false;
    }
    return !copies.isEmpty();
}

bool hasTmpFile(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QStringList temporaries(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".velloran-*")}, QDir::Files | QDir::Hidden | QDir::System);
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
    void killedStartFinishesAtTheNext();
    void damagedLogNeverPutsBackOtherBytes_data();
    void damagedLogNeverPutsBackOtherBytes();
    void startReadsOnlyOwnCopies_data();
    void startReadsOnlyOwnCopies();
    void killedSaveLeavesNoTemporary_data();
    void killedSaveLeavesNoTemporary();
    void signalToEndFinishesSave_data();
    void signalToEndFinishesSave();
    void startDuringSaveLeavesItAlone_data();
    void startDuringSaveLeavesItAlone();
    void reportsProgress_data();
    void reportsProgress();
    void refusesUnsafeTargets_data();
    void refusesUnsafeTargets();
    void randomBytesSurviveOpenAndSave();

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_state;          // the state folder, where in-place saves keep their copies
    QTemporaryDir m_accountState;   // the test account's
};

void TestTextFile::initTestCase()
{
    const Account a = testAccount();
    accountStateHome = QFile::encodeName(m_accountState.path());
    QVERIFY(::chown(accountStateHome.constData(), a.uid, a.gid) == 0);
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
    QTest::newRow("UTF-8") << QByteArray("\xe3\x81\x82\r\n") << QStringLiteral("あ\r\n");
    QTest::newRow("UTF-16LE with a mark") << QByteArray("\xff\xfe" "a\0\r\0\n\0", 8) << QStringLiteral("a\r\n");
    QTest::newRow("UTF-8 cut short read as 932") << QByteArray("\xe3\x81\r\n")
                                                 << units({0x7E3A, u'\r', u'\n'});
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
    QTest::newRow("read-only folder, file size limit") << false << true << true << int(midWriteLimit);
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
        const rlimit lim{midWriteLimit, midWriteLimit};   // SIGXFSZ kills at the limit
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0 || !becomeTestAccount())
            ::_exit(3);
        TextFile::write(path, text);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ, "the save was not cut short");
    QVERIFY(readBytes(path) != old);   // it died with the file half written

    QCOMPARE(restoreAsTestAccount().restored, QStringList{path});
    QVERIFY(::chmod(dirName.constData(), 0755) == 0);
    QVERIFY(readBytes(path) == old);
    if (hardLink)
        QVERIFY(readBytes(other) == old);
    QVERIFY(accountRecoveryFiles().isEmpty());
    const TextFile::Recovery again = restoreAsTestAccount();
    QVERIFY(again.restored.isEmpty() && again.notRestored.isEmpty());
}

// The copy rewritten as one of the third kind, which an earlier program
// left: no log of the pieces written, the SHA-256 of the new contents after
// their size instead.
bool asCopyOfTheThirdKind(const QString &copy, const QByteArray &newContents)
{
    const QByteArray bytes = readBytes(copy);
    const QByteArray magic = "velloran recovery 4\n";
    if (!bytes.startsWith(magic))
        return false;
    const qsizetype file = bytes.indexOf('\n', magic.size());   // device, inode, size
    const qsizetype fresh = bytes.indexOf('\n', file + 1);       // the new contents' size
    const qsizetype path = bytes.indexOf('\n', fresh + 1);       // the counted path
    const qint64 oldSize = bytes.mid(magic.size(), file - magic.size()).split(' ').value(2).toLongLong();
    const QByteArray sha = QCryptographicHash::hash(newContents, QCryptographicHash::Sha256).toHex();
    return writeBytes(copy, "velloran recovery 3\n" + bytes.mid(magic.size(), fresh - magic.size()) + ' ' + sha
                                + bytes.mid(fresh, path - fresh + 1) + bytes.mid(path + 1, oldSize));
}

// The program dies after an in-place save has finished, before it removed
// its recovery copy. The next start keeps a file that holds the whole new
// contents, and a file that holds the old ones again. A file that holds
// half of each, which the save passed through but did not leave, was
// written by someone else: it is left as it is, and so is the copy. A copy
// of an earlier kind, with no log, cannot tell that file from one the save
// left half written, and says so.
void TestTextFile::finishedInPlaceSaveIsKept_data()
{
    QTest::addColumn<QString>("found");
    QTest::addColumn<bool>("earlierCopy");
    QTest::newRow("the old contents") << QStringLiteral("old") << false;
    QTest::newRow("half new, half old") << QStringLiteral("half") << false;
    QTest::newRow("the new contents") << QStringLiteral("new") << false;
    QTest::newRow("a copy with no log: the old contents") << QStringLiteral("old") << true;
    QTest::newRow("a copy with no log: half new, half old") << QStringLiteral("half") << true;
    QTest::newRow("a copy with no log: the new contents") << QStringLiteral("new") << true;
}

void TestTextFile::finishedInPlaceSaveIsKept()
{
    QFETCH(QString, found);
    QFETCH(bool, earlierCopy);
    // The copy kept is not left for the next row, whatever this one finds.
    const auto removeCopies = qScopeGuard([] {
        for (const QString &name : recoveryFiles())
            QFile::remove(QDir(TextFile::recoveryFolder()).filePath(name));
    });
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
    const QStringList copies = QDir(TextFile::recoveryFolder()).entryList({QStringLiteral("*.copy")}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    if (earlierCopy)
        QVERIFY(asCopyOfTheThirdKind(QDir(TextFile::recoveryFolder()).filePath(copies[0]), saved));

    const QByteArray half = saved.left(saved.size() / 2) + old.mid(saved.size() / 2);
    if (found == QLatin1String("old"))
        QVERIFY(writeBytes(path, old));
    else if (found == QLatin1String("half"))
        QVERIFY(writeBytes(path, half));
    const QByteArray expected = found == QLatin1String("old") ? old : found == QLatin1String("half") ? half : saved;

    const TextFile::Recovery start = TextFile::restoreUnfinishedSaves();
    QCOMPARE(start.restored, found == QLatin1String("old") ? QStringList{path} : QStringList());
    const QStringList leftAlone = found == QLatin1String("half") ? QStringList{path} : QStringList();
    QCOMPARE(start.changedSince, earlierCopy ? QStringList() : leftAlone);
    QCOMPARE(start.cannotTell, earlierCopy ? leftAlone : QStringList());
    QVERIFY(start.notRestored.isEmpty());
    QVERIFY(readBytes(path) == expected);
    QVERIFY(readBytes(other) == readBytes(path));
    QCOMPARE(recoveryFiles().size(), found == QLatin1String("half") ? 1 : 0);
}

// The program dies during an in-place save. Another program may write the
// file before the next start (at once, as a tool that rewrites files does,
// or later, with the clock set back since): that work is kept, and so is
// the copy, and the start says so. Left as the save left it, the file gets
// its old contents back, however long the save seemed to take.
void TestTextFile::copyNeverUndoesLaterEdits_data()
{
    QTest::addColumn<bool>("slowSave");
    QTest::addColumn<QString>("edit");        // "", "rewrite" or "poke": one byte changed in place
    QTest::addColumn<int>("copiesShiftedBy");   // seconds, before the edit
    QTest::newRow("left as the save left it") << false << "" << 0;
    QTest::newRow("slow save, left as it left it") << true << "" << 0;
    QTest::newRow("rewritten by another program at once") << false << "rewrite" << 0;
    QTest::newRow("one byte changed in place at once") << false << "poke" << 0;
    QTest::newRow("rewritten, the clock set back an hour") << false << "rewrite" << 3600;
    QTest::newRow("rewritten a minute later") << false << "rewrite" << -60;
}

void TestTextFile::copyNeverUndoesLaterEdits()
{
    QFETCH(bool, slowSave);
    QFETCH(QString, edit);
    QFETCH(int, copiesShiftedBy);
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
            if (++pieces == 1 && slowSave && !shiftCopies(-60))
                ::_exit(3);
            if (pieces == 3)
                ::kill(::getpid(), SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the save was not stopped part way");
    const QByteArray left = readBytes(path);
    QVERIFY(left != old);

    if (copiesShiftedBy)
        QVERIFY(shiftCopies(copiesShiftedBy));
    QByteArray edited = left;
    if (edit == QLatin1String("rewrite")) {
        edited = "edited in another program\r\n";
        QVERIFY(writeBytes(path, edited));
    } else if (edit == QLatin1String("poke")) {
        edited[10] = edited[10] == 'x' ? 'y' : 'x';
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(10) && f.write(edited.mid(10, 1)) == 1);
    }
    const bool editedLater = !edit.isEmpty();
    const TextFile::Recovery start = TextFile::restoreUnfinishedSaves();
    QCOMPARE(start.restored, editedLater ? QStringList() : QStringList{path});
    QCOMPARE(start.changedSince, editedLater ? QStringList{path} : QStringList());
    QCOMPARE(start.notRestored, QStringList());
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

// A start killed while it puts the old contents back, after a save killed
// inside a write, leaves the file in a state it can prove: the next start
// finishes putting them back.
void TestTextFile::killedStartFinishesAtTheNext()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    const QString other = dir.filePath(QStringLiteral("other.html"));
    const QByteArray old = QByteArray("old contents\r\n").repeated((20 << 20) / 14);
    const QString text = bigText().repeated(120);   // about 20 MB
    const qsizetype head = 1 << 16;
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        QVERIFY(writeBytes(path, old));
        QFile::remove(other);
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        // The save killed half way through writing.
        pid_t pid = ::fork();
        if (pid == 0) {
            TextFile::write(path, text, nullptr, [&](qint64 done, qint64) {
                if (done > old.size() + 1 + text.size() / 2)
                    ::kill(::getpid(), SIGKILL);
            });
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the save was not stopped part way");
        // As a kill inside its last write leaves it: the last kilobyte it
        // wrote still old.
        const QByteArray left = readBytes(path);
        const QByteArray saved = Cp932::encode(text) + "\r\n";
        qsizetype end = 0;
        while (end < left.size() && end < saved.size() && left[end] == saved[end])
            ++end;
        QVERIFY(end > head + 1024 && end < old.size());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(end - 1024) && file.write(old.mid(end - 1024, 1024)) == 1024);
        file.close();

        // The start killed once it has put the first piece back.
        pid = ::fork();
        if (pid == 0) {
            TextFile::restoreUnfinishedSaves();
            ::_exit(0);
        }
        QFile watched(path);
        QVERIFY(watched.open(QIODevice::ReadOnly));
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (watched.seek(0) && watched.read(head) == old.left(head)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                caught = WIFSIGNALED(status) && recoveryFiles().size() == 1 && readBytes(path) != old;
                break;
            }
        }
        if (!caught) {
            TextFile::restoreUnfinishedSaves();   // finished, or not begun
            QVERIFY(recoveryFiles().isEmpty());
        }
    }
    if (!caught)
        QSKIP("the start put the old contents back before it could be stopped");

    const TextFile::Recovery start = TextFile::restoreUnfinishedSaves();
    QCOMPARE(start.restored, QStringList{path});
    QVERIFY(readBytes(path) == old);
    QVERIFY(readBytes(other) == old);
    QVERIFY(recoveryFiles().isEmpty());
}

// A recovery copy whose end (where the log of the written pieces is) is
// damaged, cut short or zeroed: the start puts back the old contents or
// leaves the file as the killed save left it, never anything else, and a
// file it leaves keeps its copy.
void TestTextFile::damagedLogNeverPutsBackOtherBytes_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("bytes changed") << QStringLiteral("changed");
    QTest::newRow("cut short") << QStringLiteral("cut");
    QTest::newRow("zeroed") << QStringLiteral("zeroed");
}

void TestTextFile::damagedLogNeverPutsBackOtherBytes()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    const QString other = dir.filePath(QStringLiteral("other.html"));
    const QByteArray old = QByteArray("old contents\r\n").repeated(300);
    QVERIFY(writeBytes(path, old));
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    QVERIFY(dieDuringSave(path, bigText()));
    const QByteArray left = readBytes(path);
    const QStringList copies = QDir(TextFile::recoveryFolder()).entryList({QStringLiteral("*.copy")}, QDir::Files);
    QCOMPARE(copies.size(), 1);

    QFile copy(QDir(TextFile::recoveryFolder()).filePath(copies.first()));
    QVERIFY(copy.open(QIODevice::ReadWrite));
    const qint64 tail = qMin<qint64>(70000, copy.size() - old.size());
    QByteArray end = (copy.seek(copy.size() - tail), copy.read(tail));
    if (damage == QLatin1String("changed")) {
        QRandomGenerator random(24);
        for (int i = 0; i < 8; ++i)
            end[random.bounded(int(end.size()))] ^= char(1 + random.bounded(255));
    } else if (damage == QLatin1String("zeroed")) {
        end.fill('\0');
    }
    if (damage == QLatin1String("cut"))
        QVERIFY(copy.resize(copy.size() - tail / 2));
    else
        QVERIFY(copy.seek(copy.size() - tail) && copy.write(end) == tail);
    copy.close();

    const TextFile::Recovery start = TextFile::restoreUnfinishedSaves();
    const QByteArray after = readBytes(path);
    QVERIFY(after == old || after == left);
    QCOMPARE(start.restored, after == old ? QStringList{path} : QStringList());
    QCOMPARE(start.changedSince, after == old ? QStringList() : QStringList{path});
    QCOMPARE(recoveryFiles().size(), after == old ? 0 : 1);
    if (damage == QLatin1String("zeroed"))
        QVERIFY(after == left);   // nothing proves what the save wrote
    for (const QString &name : recoveryFiles())
        QVERIFY(QFile::remove(QDir(TextFile::recoveryFolder()).filePath(name)));
}

// Another user who can write where the recovery folder is could plant a
// copy that the start writes into one of the victim's files. A start reads
// no folder that is a link, not the user's, or that others may write in or
// whose folder others may write in, and takes no copy
// that is a link, not a regular file, another user's or has another link:
// it restores nothing and names each once.
void TestTextFile::startReadsOnlyOwnCopies_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("needsRoot");
    QTest::newRow("folder reached through a link") << QStringLiteral("folder link") << false;
    QTest::newRow("folder others may write in") << QStringLiteral("folder mode") << false;
    QTest::newRow("folder in a folder others may write in") << QStringLiteral("folder parent mode") << false;
    QTest::newRow("another user's folder") << QStringLiteral("folder owner") << true;
    QTest::newRow("copy that is a link") << QStringLiteral("copy link") << false;
    QTest::newRow("copy with another hard link") << QStringLiteral("copy hard link") << false;
    QTest::newRow("copy that is a pipe") << QStringLiteral("copy pipe") << false;
    QTest::newRow("another user's copy") << QStringLiteral("copy owner") << true;
}

void TestTextFile::startReadsOnlyOwnCopies()
{
    QFETCH(QString, planted);
    QFETCH(bool, needsRoot);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("giving files to other users needs root");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    const QString other = dir.filePath(QStringLiteral("other.html"));
    QVERIFY(writeBytes(path, QByteArray("old contents\r\n").repeated(300)));
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    QVERIFY(dieDuringSave(path, bigText()));
    const QByteArray left = readBytes(path);
    const QString folder = TextFile::recoveryFolder();
    const QStringList copies = QDir(folder).entryList({QStringLiteral("*.copy")}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    const QString copy = QDir(folder).filePath(copies.first());
    const QString away = dir.filePath(QStringLiteral("away"));
    const QByteArray parentName = QFile::encodeName(QFileInfo(folder).path());
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(folder);   // a link in the folder's place
        QDir(folder).removeRecursively();
        ::chmod(parentName.constData(), 0700);
    });

    const QByteArray folderName = QFile::encodeName(folder), copyName = QFile::encodeName(copy);
    if (planted == QLatin1String("folder link")) {
        QVERIFY(QFile::rename(folder, away));
        QVERIFY(QFile::link(away, folder));
    } else if (planted == QLatin1String("folder mode")) {
        QCOMPARE(::chmod(folderName.constData(), 0777), 0);
    } else if (planted == QLatin1String("folder parent mode")) {
        QCOMPARE(::chmod(parentName.constData(), 0777), 0);
    } else if (planted == QLatin1String("folder owner")) {
        QCOMPARE(::chown(folderName.constData(), 65534, 65534), 0);
    } else if (planted == QLatin1String("copy link")) {
        QVERIFY(QFile::rename(copy, away));
        QVERIFY(QFile::link(away, copy));
    } else if (planted == QLatin1String("copy hard link")) {
        QCOMPARE(::link(copyName.constData(), QFile::encodeName(away).constData()), 0);
    } else if (planted == QLatin1String("copy pipe")) {
        QVERIFY(QFile::rename(copy, away));
        QCOMPARE(::mkfifo(copyName.constData(), 0600), 0);
    } else {
        QCOMPARE(::chown(copyName.constData(), 65534, 65534), 0);
    }

    const TextFile::Recovery start = TextFile::restoreUnfinishedSaves();
    QCOMPARE(start.restored, QStringList());
    QCOMPARE(start.changedSince, QStringList());
    QCOMPARE(start.notRestored, QStringList());
    const bool folderRefused = planted.startsWith(QLatin1String("folder"));
    QCOMPARE(start.untrustedFolder, folderRefused ? folder : QString());
    QCOMPARE(start.untrustedCopies, folderRefused ? QStringList() : QStringList{copies.first()});
    QVERIFY(readBytes(path) == left);
    QVERIFY(QFileInfo::exists(copy) || QFileInfo(copy).isSymLink());
}

// A save killed while it writes the new file beside the old one leaves no
// hidden temporary file: where the file system has O_TMPFILE it has no
// name until it is done; elsewhere the next save in that folder removes
// it, unless its save still runs (holds it locked).
void TestTextFile::killedSaveLeavesNoTemporary_data()
{
    QTest::addColumn<bool>("tmpFile");
    QTest::newRow("file system with O_TMPFILE") << true;
    QTest::newRow("file system without") << false;
}

void TestTextFile::killedSaveLeavesNoTemporary()
{
    QFETCH(bool, tmpFile);
    QTemporaryDir dir;
    if (tmpFile && !hasTmpFile(dir.path()))
        QSKIP("the test folder's file system has no O_TMPFILE");
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    const QByteArray old("old contents\r\n");
    QVERIFY(writeBytes(path, old));

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!tmpFile && !refuseTmpFile())
            ::_exit(3);
        int pieces = 0;
        TextFile::write(path, bigText().repeated(4), nullptr, [&](qint64, qint64) {
            if (++pieces == 3)
                ::kill(::getpid(), SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        QSKIP("O_TMPFILE cannot be taken away here");
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the save was not stopped part way");
    QVERIFY(readBytes(path) == old);
    const QStringList left = temporaries(dir.path());
    QCOMPARE(left.size(), tmpFile ? 0 : 1);
    if (tmpFile)
        return;

    // Still being written by a save that runs: left alone.
    QFile running(dir.filePath(left.first()));
    QVERIFY(running.open(QIODevice::ReadOnly));
    QCOMPARE(::flock(running.handle(), LOCK_EX), 0);
    QVERIFY(TextFile::write(dir.filePath(QStringLiteral("other.html")), u"other"));
    QCOMPARE(temporaries(dir.path()), left);
    running.close();
    QVERIFY(TextFile::write(dir.filePath(QStringLiteral("other.html")), u"other again"));
    QCOMPARE(temporaries(dir.path()), QStringList());
    QVERIFY(readBytes(path) == old);
}

// SIGTERM, SIGHUP or SIGINT during a save: the save stops and undoes itself
// (no temporary file left; written in place, its old contents put back and
// its recovery copy gone), the cleanups registered to run at the end run,
// and the program ends by that signal.
void TestTextFile::signalToEndFinishesSave_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("whileCopying");   // the old contents into the recovery copy
    QTest::newRow("SIGTERM, beside the old file") << int(SIGTERM) << false << false;
    QTest::newRow("SIGTERM, in place") << int(SIGTERM) << true << false;
    QTest::newRow("SIGTERM, in place, while the old contents are kept") << int(SIGTERM) << true << true;
    QTest::newRow("SIGHUP, beside the old file") << int(SIGHUP) << false << false;
    QTest::newRow("SIGINT, in place") << int(SIGINT) << true << false;
}

void TestTextFile::signalToEndFinishesSave()
{
    QFETCH(int, signal);
    QFETCH(bool, inPlace);
    QFETCH(bool, whileCopying);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.html"));
    const QString other = dir.filePath(QStringLiteral("other.html"));
    const QString ended = dir.filePath(QStringLiteral("ended"));
    const QByteArray old = QByteArray("old contents\r\n").repeated(whileCopying ? 300000 : 300);
    QVERIFY(writeBytes(path, old));
    if (inPlace)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // A named temporary file: the one a signal could leave behind.
        if (!inPlace && !refuseTmpFile())
            ::_exit(3);
        EndSignals::install();
        EndSignals::atEnd([&ended] { writeBytes(ended, "kept"); });
        int pieces = 0;
        TextFile::write(path, bigText().repeated(4), nullptr, [&](qint64 done, qint64) {
            if ((done > old.size() + 1) != whileCopying && ++pieces == (whileCopying ? 1 : 3))
                ::raise(signal);
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        QSKIP("O_TMPFILE cannot be taken away here");
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == signal, "the program did not end by the signal");
    QVERIFY(readBytes(path) == old);
    if (inPlace)
        QVERIFY(readBytes(other) == old);
    QCOMPARE(temporaries(dir.path()), QStringList());
    QCOMPARE(recoveryFiles(), QStringList());
    QCOMPARE(readBytes(ended), QByteArray("kept"));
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
