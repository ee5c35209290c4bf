// Saving where it cannot succeed, through the save command of the main
// window: the file already there stays byte for byte, nothing is left beside
// it, the document is unchanged and the program goes on working (the next
// save to a good place succeeds). Permissions are tested as an unprivileged
// account (root ignores them); a full disk is a small tmpfs where mounting is
// allowed, else a file-size limit.
#include "editor/Form1.h"
#include "platform/text/RichTextBox.h"
#include "support/FileBytes.h"
#include "support/ProcessMemory.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Fault {
    FolderReadOnly,       // the file is read-only too
    FileReadOnly,
    PathIsFolder,
    FolderMissing,
    LinkToReadOnlyFile,
    LinkIntoMissingFolder,
    DiskFull,
    LinkToFileOnFullDisk,
};

struct Account {
    uid_t uid;
    gid_t gid;
};

Account unprivileged()
{
    if (::geteuid() != 0)
        return {::geteuid(), ::getegid()};
    const passwd *pw = ::getpwnam("nobody");
    return pw ? Account{pw->pw_uid, pw->pw_gid} : Account{0, 0};
}

bool own(const QString &path, const Account &a, mode_t mode)
{
    const QByteArray p = QFile::encodeName(path);
    return ::lchown(p.constData(), a.uid, a.gid) == 0 && (QFileInfo(path).isSymLink() || ::chmod(p.constData(), mode) == 0);
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Runs job in a child as the unprivileged account, with the file size
// limited when fsizeLimit is not 0. The child's exit code: 0 when job held.
int runAsUser(rlim_t fsizeLimit, const std::function<bool()> &job)
{
    const Account a = unprivileged();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails instead
        if (fsizeLimit) {
            const rlimit lim{fsizeLimit, fsizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
                ::_exit(3);
        }
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(a.gid) != 0 || ::setuid(a.uid) != 0))
            ::_exit(4);
        ::_exit(job() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestSaveFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void failedSaveLosesNothing_data();
    void failedSaveLosesNothing();
    void saveWithoutMemoryIsReported();

private:
    // A small file system of its own, or empty when none can be mounted.
    QString mountSmallDisk(const QString &where);

    QStringList m_mounts;
};

void TestSaveFaults::initTestCase()
{
    if (::geteuid() == 0 && unprivileged().uid == 0)
        QSKIP("running as root without a nobody account: permissions cannot be tested");
}

void TestSaveFaults::cleanup()
{
    for (const QString &m : std::as_const(m_mounts))
        ::umount2(QFile::encodeName(m).constData(), MNT_DETACH);
    m_mounts.clear();
}

QString TestSaveFaults::mountSmallDisk(const QString &where)
{
    if (::geteuid() != 0 || !QDir().mkpath(where))
        return QString();
    if (::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        return QString();
    m_mounts.append(where);
    return where;
}

void TestSaveFaults::failedSaveLosesNothing_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("folder without write permission") << Fault::FolderReadOnly;
    QTest::newRow("read-only file") << Fault::FileReadOnly;
    QTest::newRow("chosen path is a folder") << Fault::PathIsFolder;
    QTest::newRow("folder does not exist") << Fault::FolderMissing;
    QTest::newRow("link to a read-only file") << Fault::LinkToReadOnlyFile;
    QTest::newRow("link into a missing folder") << Fault::LinkIntoMissingFolder;
    QTest::newRow("disk full") << Fault::DiskFull;
    QTest::newRow("link to a file on a full disk") << Fault::LinkToFileOnFullDisk;
}

void TestSaveFaults::failedSaveLosesNothing()
{
    QFETCH(Fault, fault);
    const Account user = unprivileged();
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const auto unmount = qScopeGuard([this] { cleanup(); });   // before the folder goes
    QVERIFY(own(root.path(), user, 0755));
    QString folder = root.filePath(QStringLiteral("docs"));
    QVERIFY(QDir().mkpath(folder));
    const QString good = root.filePath(QStringLiteral("good"));
    QVERIFY(QDir().mkpath(good));
    QVERIFY(own(good, user, 0755));

    // The document: more than the small disk holds, with characters of
    // every width.
    const QString document = QStringLiteral("<P>日本語 ｶﾀｶﾅ ０１ emoji 😀 text</P>\r\n").repeated(4000);
    const QByteArray old = QByteArray("<HTML>old contents \x93\xfa\x96\x7b</HTML>\r\n").repeated(100);

    QString file = folder + QStringLiteral("/doc.html");   // the existing file, where there is one
    QString chosen = file;                                 // what the save dialog answers
    QString watched = folder;                              // the folder that must hold nothing new
    rlim_t sizeLimit = 0;
    const bool diskFull = fault == Fault::DiskFull || fault == Fault::LinkToFileOnFullDisk;
    if (diskFull) {
        const QString disk = mountSmallDisk(root.filePath(QStringLiteral("disk")));
        if (disk.isEmpty()) {
            sizeLimit = 16384;   // no mounting here: a file-size limit instead
        } else {
            folder = disk;
            file = disk + QStringLiteral("/doc.html");
            watched = disk;
        }
    }
    QVERIFY(own(folder, user, 0755));
    if (fault != Fault::FolderMissing && fault != Fault::LinkIntoMissingFolder) {
        QVERIFY(writeBytes(file, old));
        QVERIFY(own(file, user, 0644));
    }
    if (diskFull && sizeLimit == 0) {
        // Fill what is left of the disk.
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QVERIFY(own(filler.fileName(), user, 0644));
    }

    switch (fault) {
    case Fault::FolderReadOnly:
        QVERIFY(own(file, user, 0444));
        QVERIFY(own(folder, user, 0555));
        break;
    case Fault::FileReadOnly:
        QVERIFY(own(file, user, 0444));
        break;
    case Fault::PathIsFolder:
        chosen = folder;
        watched = root.path();
        break;
    case Fault::FolderMissing:
        chosen = folder + QStringLiteral("/missing/doc.html");
        break;
    case Fault::LinkToReadOnlyFile:
        QVERIFY(own(file, user, 0444));
        chosen = good + QStringLiteral("/link.html");
        QVERIFY(QFile::link(file, chosen));
        break;
    case Fault::LinkIntoMissingFolder:
        chosen = good + QStringLiteral("/link.html");
        QVERIFY(QFile::link(folder + QStringLiteral("/missing/doc.html"), chosen));
        break;
    case Fault::LinkToFileOnFullDisk:
        chosen = good + QStringLiteral("/link.html");
        QVERIFY(QFile::link(file, chosen));
        break;
    case Fault::DiskFull:
        break;
    }
    if (chosen.startsWith(good))
        QVERIFY(own(chosen, user, 0777));
    const QStringList before = entries(watched);
    const QStringList goodBefore = entries(good);

    FakeDesktop desk;
    Form1 form;
    form.RichTextBox1->setText(document);
    form.RichTextBox1->select(12345, 6);
    const QString goodPath = good + QStringLiteral("/saved.html");
    desk.fileAnswers = {chosen, goodPath};
    // In the child: the failed save, then one that must work.
    const int result = runAsUser(sizeLimit, [&] {
        form.Html_Save();
        if (desk.messages.size() != 1 || !desk.messages[0].startsWith(QStringLiteral("ファイル「")))
            return false;
        if (form.RichTextBox1->Text() != document || form.RichTextBox1->SelStart() != 12345
            || form.RichTextBox1->SelText().size() != 6)
            return false;
        form.Html_Save();
        // Under a file-size limit no save of this document can work.
        return sizeLimit != 0 || QFileInfo(goodPath).size() > 100000;
    });
    QCOMPARE(result, 0);

    if (fault == Fault::FolderReadOnly)
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    if (QFileInfo::exists(file))
        QVERIFY(readBytes(file) == old);
    else
        QVERIFY(fault == Fault::FolderMissing || fault == Fault::LinkIntoMissingFolder);
    QCOMPARE(entries(watched), before);
    if (sizeLimit == 0)
        QCOMPARE(entries(good), goodBefore + QStringList{QStringLiteral("saved.html")});
}

// Not even the copy of the text a save takes can be had: the save is
// reported as failed, the document and the old file stay.
void TestSaveFaults::saveWithoutMemoryIsReported()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("an address-space limit leaves no room for the sanitizer's shadow memory");
#else
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.html"));
    QVERIFY(writeBytes(file, "old"));
    const QString document = QStringLiteral("<P>日本語のテキスト</P>\r\n").repeated(2000000);   // 38 MB of text
    FakeDesktop desk;
    Form1 form;
    form.RichTextBox1->setText(document);
    desk.fileAnswers = {file};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A crash ends the child at once, without the test library's handler.
        ::signal(SIGABRT, SIG_DFL);
        const qint64 inUse = ProcessMemory::addressSpaceInUse();
        const rlim_t limit = rlim_t(inUse + (qint64(16) << 20));
        const rlimit lim{limit, limit};
        if (inUse == 0 || ::setrlimit(RLIMIT_AS, &lim) != 0)
            ::_exit(3);
        form.Html_Save();
        const bool ok = desk.messages == QStringList{QStringLiteral("ファイル「%1」を保存できませんでした。\nメモリが不足しています。").arg(file)};
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY2(WIFEXITED(status), "the save under a memory limit killed the program");
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readBytes(file), QByteArray("old"));
    QCOMPARE(form.RichTextBox1->Text().size(), document.size());
#endif
}

QTEST_MAIN(TestSaveFaults)
#include "tst_savefaults.moc"
