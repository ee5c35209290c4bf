// The journal of unsaved edits without a window: its records read back,
// damage stops the reading where it starts, edits replay onto their base,
// and the folder and the files in it are trusted only when they are the
// user's own.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <QScopeGuard>
#include <QThread>

#include "platform/files/EditJournal.h"
#include "platform/files/FileName.h"

#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace EditJournal;

namespace {

// Builds a base that carries its own text, so a journal made from it can be replayed without
// reading a file. Length and hash are taken from the same text and therefore agree with it; the
// time is fixed so that tests can compare it.
Base textBase(const QString &text, const QString &fileName = QString())
{
    Base b;
    b.time = 1'700'000'000'000;
    b.fileName = fileName;
    b.length = text.size();
    b.hash = hashOf(text);
    b.text = text;
    return b;
}

// Starts from a text base and drops only the text. The length and hash stay, so recover() has to
// ask its reader for the file and can still tell whether what it gets is the text the edits were
// made on.
Base fileBase(const QString &fileName, const QString &text)
{
    Base b = textBase(text, fileName);
    b.text.reset();
    return b;
}

// Positions and counts are in UTF-16 units, as in QString. The default time is half a second after
// the base's, and a test that checks the last edit's time passes its own.
Edit edit(qint64 position, qint64 removed, const QString &added, qint64 time = 1'700'000'000'500)
{
    // The members are filled in declaration order, which puts the time first although it is this
    // helper's last parameter.
    return Edit{time, position, removed, added};
}

// Lays out the bytes of a whole journal: the header, one base, then the edits in the order they
// are to be replayed. The base has to come before the edits, because parse() treats an edit with
// no base before it as damage.
QByteArray journalOf(const Base &base, const QList<Edit> &edits)
{
    QByteArray out = header() + encode(base);
    for (const Edit &e : edits)
        out += encode(e);
    return out;
}

QString textOf(const Contents &c)
{
    // The placeholder keeps a missing base, or one without text, from looking like an empty
    // document: an empty expected text would otherwise match. The optional is tested before it is
    // dereferenced, so this can be called on whatever parse() returned.
    return c.base && c.base->text ? replay(*c.base->text, c.edits) : QStringLiteral("<no text base>");
}

QStringList journalsIn(const QString &dir)
{
    // QDir leaves out names starting with a dot unless Hidden is given, so a journal with such a
    // name would go uncounted without it.
    return QDir(dir).entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden);
}

// Runs `work` on a thread without the capabilities that let root read any
// file, so that a file without read permission cannot be read there either.
template <typename Work>
bool withoutReadingAnyFile(Work work)
{
    // Written by the thread and read here only after join(), which also keeps the captured
    // references alive while the thread uses them. It stays false if either system call fails;
    // `work` is then not run, and the caller must check the result.
    bool dropped = false;
    std::thread([&] {
        // Version 3 of this interface describes 64 capabilities in two elements of 32 bits, hence
        // the array of two. A pid of 0 means the calling thread, and the raw call changes that
        // thread alone, so the test's main thread keeps its rights for later cleanup.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        // The capability number picks the element by division and the bit by remainder:
        // CAP_DAC_READ_SEARCH is 2, so it is bit 2 of data[0]. Only the effective set is cleared,
        // which is the one the kernel checks on file access. Clearing a bit that was not set is no
        // error, so this also works for an ordinary user.
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        dropped = ::syscall(SYS_capset, &header, data) == 0;
        if (dropped)
            work();
    }).join();
    return dropped;
}

} // namespace

// Qt Test keeps row data as QVariant, so the types used in data columns have to be known to the
// meta-type system. Registering Edit is what lets QList<Edit> serve as a column.
Q_DECLARE_METATYPE(EditJournal::Edit)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestEditJournal : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds private slots through moc and runs each as a test. A slot ending in _data is
    // run first to fill the rows for the slot with the same name without the ending, and the test
    // body then runs once for each row, so the two names must be changed together.
    void readsBackWhatWasWritten_data();
    void readsBackWhatWasWritten();
    void readsAJournalOfTheFirstKind();
    void recoversAJournalOfTheSecondKind();
    void piecesMakeTheTextOfTheEditAfterThem_data();
    void piecesMakeTheTextOfTheEditAfterThem();
    void damageStopsTheReading_data();
    void damageStopsTheReading();
    void everyCutKeepsTheWholeRecordsBeforeIt();
    void hashStopsWhenTheDocumentMovesOn();
    void replaysEditsThatFit_data();
    void replaysEditsThatFit();
    void recoversOnlyOntoTheFileItWasMadeOn_data();
    void recoversOnlyOntoTheFileItWasMadeOn();
    void refusesFoldersThatAreNotTheUsersOwn_data();
    void refusesFoldersThatAreNotTheUsersOwn();
    void offersOnlyTheUsersOwnAbandonedJournals();
    void writerKeepsOrderAndDiscardRemoves();
    void aFullDiskStopsTheJournalAndSaysSo();
};

// Each row gives a base, edits, and the text the edits must produce once they have gone through
// encode() and parse(). An edit's position refers to the text as the edits before it left it, not
// to the base.
void TestEditJournal::readsBackWhatWasWritten_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QList<Edit>>("edits");
    QTest::addColumn<QString>("result");
    QTest::newRow("no edits") << QStringLiteral("<HTML>\r\n") << QList<Edit>{} << QStringLiteral("<HTML>\r\n");
    // Traced: replacing the "b" of "ab\r\n" by "bx" gives "abx\r\n", then replacing the "x" at 2
    // by "xy" gives "abxy\r\n".
    QTest::newRow("typing") << QStringLiteral("ab\r\n")
                            << QList<Edit>{edit(1, 1, QStringLiteral("bx")), edit(2, 1, QStringLiteral("xy"))}
                            << QStringLiteral("abxy\r\n");
    // The first character takes two UTF-16 units, so after it is inserted position 4 lies behind 本
    // and before the CR. A lone surrogate has no valid UTF-8 form, so this row fails if a record's
    // text passes through UTF-8 on its way.
    QTest::newRow("Japanese, a surrogate pair, a lone surrogate")
        << QStringLiteral("日本\r\n")
        << QList<Edit>{edit(0, 0, QStringLiteral("𠮷")), edit(4, 0, QString(QChar(0xD800)) + QStringLiteral("語"))}
        << QStringLiteral("𠮷日本") + QChar(0xD800) + QStringLiteral("語\r\n");
    // The text is empty between the two edits, so position 0 is both its start and its end. LF
    // before CR is kept in that order, which a step that normalised line ends would change.
    QTest::newRow("deletion to empty, then an insertion")
        << QStringLiteral("abc") << QList<Edit>{edit(0, 3, QString()), edit(0, 0, QStringLiteral("\n\r"))}
        << QStringLiteral("\n\r");
    QTest::newRow("empty base") << QString() << QList<Edit>{edit(0, 0, QStringLiteral("x"))} << QStringLiteral("x");
}

void TestEditJournal::readsBackWhatWasWritten()
{
    QFETCH(QString, base);
    QFETCH(QList<Edit>, edits);
    QFETCH(QString, result);
    // A name that is not UTF-8 (Shift_JIS, from an archive) keeps its bytes.
    const QString name = QStringLiteral("/tmp/名前 with\nline") + FileName::decode("\x83\x65\x83\x58\x83\x67.html");
    Base written = textBase(base, name);
    // Encoding and the unsaved flag are set explicitly because they are compared below, and a
    // record that lost either would otherwise go unnoticed in the text.
    written.encoding = Encoding{Charset::Utf16Be, true};
    written.unsaved = true;
    const Contents c = parse(journalOf(written, edits));
    QVERIFY(!c.damaged);
    QVERIFY(c.base);
    QCOMPARE(c.base->fileName, name);
    // Comparing the encoded bytes as well shows that the name still leads to the same file on
    // disk, not merely that it looks the same as a QString.
    QCOMPARE(FileName::encode(c.base->fileName), FileName::encode(name));
    QVERIFY(c.base->encoding == written.encoding);
    QVERIFY(c.base->unsaved);
    QCOMPARE(c.base->hash, hashOf(base));
    // QCOMPARE leaves the function when it fails, so the loop below indexes both lists only once
    // their sizes are known to be equal.
    QCOMPARE(c.edits.size(), edits.size());
    for (qsizetype i = 0; i < edits.size(); ++i) {
        QCOMPARE(c.edits[i].time, edits[i].time);
        QCOMPARE(c.edits[i].position, edits[i].position);
        QCOMPARE(c.edits[i].removed, edits[i].removed);
        QCOMPARE(c.edits[i].added, edits[i].added);
    }
    QCOMPARE(textOf(c), result);
}

// Journals of the first kind, written by an earlier run (and another CRC-32
// than ours, zlib's), read as they were written.
void TestEditJournal::readsAJournalOfTheFirstKind()
{
    // The macro has to expand to a string literal, since it is joined with the file name by the
    // compiler. It is set by the build.
    QFile f(QStringLiteral(VELLORAN_TEST_DATA "/journal-v1.journal"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const Contents c = parse(f.readAll());
    QVERIFY(!c.damaged);
    QVERIFY(c.base && c.base->text);
    QCOMPARE(c.base->fileName, QStringLiteral("/tmp/a.html"));
    QCOMPARE(c.base->time, qint64(1'700'000'000'000));
    // This kind holds the SHA-256 of the base's text, so it is checked with sha256Of() and not
    // with hashOf(), whose result is 16 bytes long.
    QCOMPARE(c.base->hash, sha256Of(QStringLiteral("<HTML>\r\n</HTML>")));
    QCOMPARE(c.edits.size(), 2);
    QCOMPARE(c.edits[1].time, qint64(1'700'000'000'600));
    QCOMPARE(textOf(c), QStringLiteral("TML>日本\r\n</HTML>"));
    // The kind is kept in the contents, and a journal of this kind is read back with its base not
    // marked as unsaved work.
    QVERIFY(c.kind == 1 && !c.base->unsaved);
}

// The second kind names its file's text by SHA-256: still proved by it.
void TestEditJournal::recoversAJournalOfTheSecondKind()
{
    QFile f(QStringLiteral(VELLORAN_TEST_DATA "/journal-v2.journal"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const Contents c = parse(f.readAll());
    QVERIFY(!c.damaged && c.kind == 2);
    // The base holds no text of its own, so the edits can only be replayed on what the reader
    // passed to recover() returns.
    QVERIFY(c.base && !c.base->text);
    QVERIFY(c.base->encoding == (Encoding{Charset::Cp932, false}));
    const QString file = QStringLiteral("<P>日本</P>\r\n");
    // Makes a reader that returns the given text whatever path it is asked for. It reports the
    // charset it was asked to use as the one it read with, falling back to UTF-8 when none is
    // given.
    const auto reading = [](const QString &text) {
        return [text](const QString &, std::optional<Charset> charset, Encoding *read) {
            *read = Encoding{charset.value_or(Charset::Utf8), false};
            return std::optional(text);
        };
    };
    const Recovered r = recover(c, reading(file));
    QCOMPARE(int(r.outcome), int(Recovered::Outcome::Recovered));
    QCOMPARE(r.text, QStringLiteral("<p>日本語</P>\r\n"));
    QCOMPARE(r.lastEdit, qint64(1'700'000'000'600));
    // One character differs and the length is the same, so the length cannot show the change: the
    // SHA-256 must be what turns this file away.
    QCOMPARE(int(recover(c, reading(QStringLiteral("<P>日米</P>\r\n"))).outcome), int(Recovered::Outcome::FileChanged));
}

// A large edit's text written ahead of it in pieces, as the window reads it.
void TestEditJournal::piecesMakeTheTextOfTheEditAfterThem_data()
{
    QTest::addColumn<QByteArray>("records");   // after a base of "hello"
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("damaged");
    // A piece says where in the text collected so far it begins. The collected text is put in
    // front of the next edit's own added text, and then starts empty again.
    const auto piece = [](qint64 offset, const QString &text) { return encode(Piece{offset, text}); };
    // The pieces join to "abcd" and the edit's own "ef" follows, so "abcdef" replaces the two
    // units "el" of "hello" and gives "habcdeflo".
    QTest::newRow("pieces, then their edit")
        << piece(0, QStringLiteral("ab")) + piece(2, QStringLiteral("cd")) + encode(edit(1, 2, QStringLiteral("ef")))
        << QStringLiteral("habcdeflo") << false;
    // An offset inside the collected text first cuts it there: "abcd" is cut to "ab" and becomes
    // "abX". The edit adds nothing of its own, so what is inserted at 0 comes from the pieces
    // alone.
    QTest::newRow("a piece cut back by a later one")
        << piece(0, QStringLiteral("abcd")) + piece(2, QStringLiteral("X")) + encode(edit(0, 0, QString()))
        << QStringLiteral("abXhello") << false;
    // An empty piece at offset 0 withdraws what was collected, so the edit that follows inserts
    // just its own "z".
    QTest::newRow("cut back to nothing")
        << piece(0, QStringLiteral("abc")) + piece(0, QString()) + encode(edit(5, 0, QStringLiteral("z")))
        << QStringLiteral("helloz") << false;
    // Pieces still waiting for their edit at the end are dropped without counting as damage, as
    // happens when the writing stops between a piece and its edit. The edit before them is kept.
    QTest::newRow("pieces with no edit after them yet: none of it")
        << encode(edit(0, 0, QStringLiteral("1"))) + piece(0, QStringLiteral("abc")) << QStringLiteral("1hello") << false;
    // Two units are held and the piece claims to start at 3, which would leave a gap. Reading
    // stops there as at a broken checksum, so the edit behind it is not applied and the base
    // remains.
    QTest::newRow("a piece past what the pieces hold")
        << piece(0, QStringLiteral("ab")) + piece(3, QStringLiteral("x")) + encode(edit(0, 0, QString()))
        << QStringLiteral("hello") << true;
    // The later base also takes the place of "hello", so the edit after it applies to "xyz".
    QTest::newRow("a base drops the pieces before it")
        << piece(0, QStringLiteral("ab")) + encode(textBase(QStringLiteral("xyz"))) + encode(edit(0, 0, QStringLiteral("1")))
        << QStringLiteral("1xyz") << false;
}

void TestEditJournal::piecesMakeTheTextOfTheEditAfterThem()
{
    QFETCH(QByteArray, records);
    QFETCH(QString, text);
    QFETCH(bool, damaged);
    const Contents c = parse(header() + encode(textBase(QStringLiteral("hello"))) + records);
    QCOMPARE(c.damaged, damaged);
    QCOMPARE(textOf(c), text);
}

void TestEditJournal::damageStopsTheReading_data()
{
    // A journal of a base and three edits, each edit a record of 12 + 25 + 2n bytes.
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<bool>("hasBase");
    QTest::addColumn<QString>("text");
    // The edits append "1", "2" and "3" to "abc", so the text that results shows directly how many
    // edits were read.
    const QByteArray sound = journalOf(textBase(QStringLiteral("abc")), {edit(3, 0, QStringLiteral("1")),
                                                                          edit(4, 0, QStringLiteral("2")),
                                                                          edit(5, 0, QStringLiteral("3"))});
    // Start of the last record: with one unit of text it takes 12 + 25 + 2 = 39 bytes. The 12 are
    // the 8-byte length in front and the 4-byte checksum behind; the 25 are the kind and three
    // 8-byte numbers. If the record layout changes, the offsets in the rows below have to follow.
    const qsizetype lastEdit = sound.size() - (12 + 25 + 2);
    // Changes a single bit in a copy, which a CRC-32 is certain to notice. The sound journal is
    // left as it is, so the rows do not add up their damage.
    auto flipped = [&sound](qsizetype at) {
        QByteArray b = sound;
        b[at] = char(b[at] ^ 0x40);
        return b;
    };
    // The checksum fills the last four bytes, so size - 6 is the first of the two bytes of "3".
    // The record is dropped whole, and the two edits before it stay.
    QTest::newRow("a byte of the last edit's text") << flipped(sound.size() - 6) << true << QStringLiteral("abc12");
    QTest::newRow("its checksum") << flipped(sound.size() - 1) << true << QStringLiteral("abc12");
    QTest::newRow("its length") << flipped(lastEdit) << true << QStringLiteral("abc12");
    QTest::newRow("its kind") << flipped(lastEdit + 8) << true << QStringLiteral("abc12");
    // Here the three edits are intact and are kept; only the bytes after them make the journal
    // damaged. Zeros must therefore not pass as empty records or as a proper end.
    QTest::newRow("zeros after it, as a power cut leaves") << sound + QByteArray(4096, '\0') << true
                                                           << QStringLiteral("abc123");
    // A base that fails its checksum leaves nothing for the edits to apply to, so no base is
    // reported even though the edits behind it are sound. The text column is not compared in rows
    // without a base.
    QTest::newRow("the base's text") << flipped(header().size() + 9 + 8 + 4 + 8 + 16 + 4) << false << QString();
    QTest::newRow("the header") << flipped(2) << false << QString();
    // Reading stops at the first record, so the sound base that follows is not taken up.
    QTest::newRow("an edit with no base before it")
        << header() + encode(edit(0, 0, QStringLiteral("x"))) + encode(textBase(QStringLiteral("y"))) << false << QString();
}

void TestEditJournal::damageStopsTheReading()
{
    QFETCH(QByteArray, journal);
    QFETCH(bool, hasBase);
    QFETCH(QString, text);
    const Contents c = parse(journal);
    QVERIFY(c.damaged);
    QCOMPARE(bool(c.base), hasBase);
    if (hasBase)
        QCOMPARE(textOf(c), text);
}

// A journal cut at any byte (a write the end interrupted) gives every
// record before the cut, and says it was damaged unless the cut falls
// between records.
void TestEditJournal::everyCutKeepsTheWholeRecordsBeforeIt()
{
    const QList<Edit> edits{edit(0, 0, QStringLiteral("あ")), edit(1, 0, QStringLiteral("い")), edit(0, 1, QString())};
    // Offsets at which a record is complete, the base's first and then one for each edit. They are
    // worked out from the encoded sizes, and the comparison with the whole journal's size below
    // checks that sum before it is relied on.
    QList<qsizetype> ends{header().size() + encode(textBase(QStringLiteral("x"))).size()};
    for (const Edit &e : edits)
        ends.append(ends.last() + encode(e).size());
    const QByteArray whole = journalOf(textBase(QStringLiteral("x")), edits);
    QCOMPARE(ends.last(), whole.size());
    // The text after the base alone, then after one, two and three edits, so entry n - 1 belongs
    // to n whole records.
    const QStringList texts{QStringLiteral("x"), QStringLiteral("あx"), QStringLiteral("あいx"), QStringLiteral("いx")};
    // The upper bound is included: the last pass parses the uncut journal, which must not be
    // reported as damaged.
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        const Contents c = parse(whole.left(cut));
        const qsizetype whole_records = std::count_if(ends.begin(), ends.end(), [cut](qsizetype e) { return e <= cut; });
        // An empty file and a bare header are also places between records. They give no base but
        // are not damaged, as when a run ended before its base was written.
        const bool between = cut == 0 || cut == header().size() || ends.contains(cut);
        QCOMPARE(c.damaged, !between);
        if (whole_records == 0) {
            QVERIFY(!c.base);
            continue;
        }
        QCOMPARE(textOf(c), texts[whole_records - 1]);
    }
}

void TestEditJournal::hashStopsWhenTheDocumentMovesOn()
{
    const QString text(3'000'000, QChar(u'字'));
    std::atomic<bool> stop{false};
    // A stop flag that stays false must not change the result, which the comparison with the plain
    // call checks. The text is 6 MB, and the one altered unit lies in its middle, so a hash that
    // looked only at the ends and the length would be caught.
    const QByteArray whole = hashOf(text, &stop);
    QCOMPARE(whole.size(), 16);
    QCOMPARE(whole, hashOf(text));
    QVERIFY(whole != hashOf(text.chopped(1)));
    QString oneUnitOtherwise = text;
    oneUnitOtherwise[1'500'000] = QChar(u'子');
    QVERIFY(whole != hashOf(oneUnitOtherwise));
    stop = true;
    // A stopped hash comes back empty instead of covering part of the text, so a caller can tell
    // it from a finished one by its size.
    QVERIFY(hashOf(text, &stop).isEmpty());
}

void TestEditJournal::replaysEditsThatFit_data()
{
    QTest::addColumn<QList<Edit>>("edits");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("applied");
    // After "<" is inserted the text has 6 units, so position 6 is its very end, and an insertion
    // there is allowed.
    QTest::newRow("at the start and the end") << QList<Edit>{edit(0, 0, QStringLiteral("<")), edit(6, 0, QStringLiteral(">"))}
                                              << QStringLiteral("<hello>") << qsizetype(2);
    // The edits jump from the end to the start and then to the middle: "hellO", "HellO", and
    // without the two units at 2, "HeO".
    QTest::newRow("far apart, back and forth")
        << QList<Edit>{edit(4, 1, QStringLiteral("O")), edit(0, 1, QStringLiteral("H")), edit(2, 2, QString())}
        << QStringLiteral("HeO") << qsizetype(3);
    // After the first edit "xhello" has 6 units, and removing 4 from position 3 would need 7. The
    // third edit would fit on its own but is not applied either: its position counts on the edit
    // that was refused.
    QTest::newRow("a removal beyond the end stops the replay")
        << QList<Edit>{edit(0, 0, QStringLiteral("x")), edit(3, 4, QString()), edit(0, 0, QStringLiteral("y"))}
        << QStringLiteral("xhello") << qsizetype(1);
    QTest::newRow("a position beyond the end stops it") << QList<Edit>{edit(6, 0, QStringLiteral("x"))}
                                                        << QStringLiteral("hello") << qsizetype(0);
    QString big(100'000, QLatin1Char('a'));
    QTest::newRow("an insertion larger than the text") << QList<Edit>{edit(2, 0, big)}
                                                       << QStringLiteral("he") + big + QStringLiteral("llo") << qsizetype(1);
}

void TestEditJournal::replaysEditsThatFit()
{
    QFETCH(QList<Edit>, edits);
    QFETCH(QString, text);
    QFETCH(qsizetype, applied);
    // Starts at a value that is no valid count, so a replay that left it unset would fail the
    // comparison, even in the row that expects 0.
    qsizetype done = -1;
    QCOMPARE(replay(QStringLiteral("hello"), edits, &done), text);
    QCOMPARE(done, applied);
}

void TestEditJournal::recoversOnlyOntoTheFileItWasMadeOn_data()
{
    QTest::addColumn<QString>("madeOn");
    QTest::addColumn<std::optional<QString>>("fileNow");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("text");
    const QString made = QStringLiteral("<P>日本</P>\r\n");
    QTest::newRow("the same text") << made << std::optional<QString>(made) << int(Recovered::Outcome::Recovered)
                                   << QStringLiteral("<P>日本語</P>\r\n");
    // The file may be two units longer than the base if they are a CR LF at its end. The edits are
    // replayed on the text without that addition, so the result is the same as in the row before.
    QTest::newRow("saved: the text and the CR LF a save adds")
        << made << std::optional<QString>(made + QStringLiteral("\r\n")) << int(Recovered::Outcome::Recovered)
        << QStringLiteral("<P>日本語</P>\r\n");
    QTest::newRow("changed since, same length") << made << std::optional<QString>(QStringLiteral("<P>日米</P>\r\n"))
                                                << int(Recovered::Outcome::FileChanged) << QString();
    QTest::newRow("grown by more than a CR LF")
        << made << std::optional<QString>(made + QStringLiteral("\r\n\r\n")) << int(Recovered::Outcome::FileChanged)
        << QString();
    // An empty optional from the reader means that the file could not be read, which is reported
    // apart from a file whose text has changed.
    QTest::newRow("gone") << made << std::optional<QString>() << int(Recovered::Outcome::FileMissing) << QString();
}

void TestEditJournal::recoversOnlyOntoTheFileItWasMadeOn()
{
    QFETCH(QString, madeOn);
    QFETCH(std::optional<QString>, fileNow);
    QFETCH(int, outcome);
    QFETCH(QString, text);
    const QString name = QStringLiteral("/docs/a.html");
    Base base = fileBase(name, madeOn);
    base.encoding = Encoding{Charset::EucJp, false};
    // Position 5 lies behind "<P>日本", so 語 is put before "</P>". The unusual time of 42 makes it
    // plain that lastEdit comes from the edit and not from the base.
    const Contents c = parse(journalOf(base, {edit(5, 0, QStringLiteral("語"), 42)}));
    QStringList asked;
    // The callback records each path it is asked for, so the test can require exactly one read,
    // and of the journal's own file.
    const Recovered r = recover(c, [&](const QString &path, std::optional<Charset> charset, Encoding *read) {
        asked.append(path);
        // Read in the document's charset, not by what the bytes look like.
        if (charset != Charset::EucJp)
            return std::optional<QString>();
        *read = Encoding{Charset::EucJp, false};
        return fileNow;
    });
    QCOMPARE(asked, QStringList{name});
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.fileName, name);
    if (r.outcome == Recovered::Outcome::Recovered) {
        QCOMPARE(r.text, text);
        QCOMPARE(r.lastEdit, qint64(42));
        QVERIFY(r.encoding == base.encoding);
        QVERIFY(!r.damaged);
    }
    // A journal with a base and no edit has nothing to give back, and reads no file.
    asked.clear();
    const ReadFile noted = [&](const QString &p, std::optional<Charset>, Encoding *) {
        asked.append(p);
        return fileNow;
    };
    // Neither a base that refers to a file nor one that merely holds a saved file's text is work
    // to give back. The unsaved flag decides this, not the presence of the text.
    QCOMPARE(int(recover(parse(journalOf(fileBase(name, madeOn), {})), noted).outcome), int(Recovered::Outcome::Nothing));
    QCOMPARE(int(recover(parse(journalOf(textBase(madeOn, name), {})), noted).outcome), int(Recovered::Outcome::Nothing));
    QVERIFY(asked.isEmpty());
    // Unless its text is the unsaved work (replace-all, a document taken back).
    Base unsaved = textBase(madeOn, name);
    unsaved.unsaved = true;
    const Recovered whole = recover(parse(journalOf(unsaved, {})), noted);
    QCOMPARE(int(whole.outcome), int(Recovered::Outcome::Recovered));
    QCOMPARE(whole.text, madeOn);
    // With no edits to take a time from, the base's own time stands for the last change.
    QCOMPARE(whole.lastEdit, unsaved.time);
    QVERIFY(asked.isEmpty());
    // Nor does one whose base was still being made; a damaged one is unreadable.
    QCOMPARE(int(recover(parse(header()), {}).outcome), int(Recovered::Outcome::Nothing));
    // Header and no base is an ordinary early end, but one byte less is damage. The reader passed
    // is empty, since neither case gets as far as a file.
    QCOMPARE(int(recover(parse(header().chopped(1)), {}).outcome), int(Recovered::Outcome::Unreadable));
}

void TestEditJournal::refusesFoldersThatAreNotTheUsersOwn_data()
{
    // The set-up string names the folder and then its state; the test body takes it apart by
    // comparing text, so a new row needs a matching branch there. The empty string leaves the
    // journal folder for Folder::open() to make.
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<int>("problem");
    QTest::newRow("missing: made") << QString() << int(FolderProblem::None);
    QTest::newRow("journal folder readable by others: made private") << QStringLiteral("journal 0755") << int(FolderProblem::None);
    QTest::newRow("journal folder a link") << QStringLiteral("journal link") << int(FolderProblem::Link);
    QTest::newRow("program folder a link") << QStringLiteral("velloran link") << int(FolderProblem::Link);
    QTest::newRow("journal folder another user's") << QStringLiteral("journal other") << int(FolderProblem::NotOwn);
    QTest::newRow("program folder another user's") << QStringLiteral("velloran other") << int(FolderProblem::NotOwn);
    QTest::newRow("program folder writable by all") << QStringLiteral("velloran 0777") << int(FolderProblem::NotOwn);
    QTest::newRow("program folder 0755, as a umask makes it") << QStringLiteral("velloran 0755") << int(FolderProblem::None);
    QTest::newRow("journal folder writable by all") << QStringLiteral("journal 0777") << int(FolderProblem::NotOwn);
    QTest::newRow("journal folder a file") << QStringLiteral("journal file") << int(FolderProblem::Unwritable);
}

void TestEditJournal::refusesFoldersThatAreNotTheUsersOwn()
{
    QFETCH(QString, setUp);
    QFETCH(int, problem);
    QTemporaryDir state;
    QTemporaryDir elsewhere;
    const QString program = state.filePath(QStringLiteral("velloran"));
    const QString journal = program + QStringLiteral("/journal");
    const QByteArray p = QFile::encodeName(program);
    const QByteArray j = QFile::encodeName(journal);
    const QByteArray e = QFile::encodeName(elsewhere.path());
    // The link stands in for the program folder itself, so nothing may be created beneath it here:
    // it would land in the link's target and spoil the last check.
    if (setUp.startsWith(QStringLiteral("velloran link"))) {
        QCOMPARE(::symlink(e.constData(), p.constData()), 0);
    } else {
        QCOMPARE(::mkdir(p.constData(), 0700), 0);
        // Giving a folder to another user needs the right to change owners, which root normally
        // has. The number is only meant to differ from the user running the test.
        if (setUp == QStringLiteral("velloran other"))
            QCOMPARE(::chown(p.constData(), 4242, 4242), 0);
        // mkdir() applies the umask to its mode, so the permissions are set by chmod(), which does
        // not.
        if (setUp == QStringLiteral("velloran 0777") || setUp == QStringLiteral("velloran 0755"))
            QCOMPARE(::chmod(p.constData(), setUp.endsWith(QStringLiteral("0777")) ? 0777 : 0755), 0);
        if (setUp == QStringLiteral("journal 0777")) {
            QCOMPARE(::mkdir(j.constData(), 0700), 0);
            QCOMPARE(::chmod(j.constData(), 0777), 0);
        }
        if (setUp == QStringLiteral("journal link"))
            QCOMPARE(::symlink(e.constData(), j.constData()), 0);
        if (setUp == QStringLiteral("journal 0755") || setUp == QStringLiteral("journal other"))
            QCOMPARE(::mkdir(j.constData(), 0755), 0);
        if (setUp == QStringLiteral("journal other"))
            QCOMPARE(::chown(j.constData(), 4242, 4242), 0);
        // Opening for writing creates the file, and the temporary QFile closes it again at once. A
        // plain file then stands where the folder belongs.
        if (setUp == QStringLiteral("journal file"))
            QVERIFY(QFile(journal).open(QIODevice::WriteOnly));
    }
    FolderProblem why = FolderProblem::Unwritable;
    const std::shared_ptr<Folder> folder = Folder::open(journal, &why);
    QCOMPARE(int(why), problem);
    // A folder is returned exactly when no problem is reported, so callers may test either.
    QCOMPARE(bool(folder), problem == int(FolderProblem::None));
    if (folder) {
        struct stat st;
        // lstat() does not follow links, so this is the mode of the entry itself. The mask takes
        // off the file type and keeps the special bits along with the permissions, which must come
        // out as exactly 0700 even where the folder began as 0755.
        QCOMPARE(::lstat(j.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
    }
    // Nothing was made where a link pointed.
    QVERIFY(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestEditJournal::offersOnlyTheUsersOwnAbandonedJournals()
{
    QTemporaryDir state;
    const QString path = state.filePath(QStringLiteral("velloran/journal"));
    // The program folder does not exist yet either, so opening has to make both levels.
    const std::shared_ptr<Folder> folder = Folder::open(path, nullptr);
    QVERIFY(folder);
    const QByteArray sound = journalOf(textBase(QStringLiteral("a")), {edit(1, 0, QStringLiteral("b"))});
    // Returns whether the file was made and written in full. The QFile closes on return, so the
    // content is on disk before the folder is searched.
    auto plant = [&](const QString &name, const QByteArray &bytes) {
        QFile f(path + QLatin1Char('/') + name);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(plant(QStringLiteral("old.journal"), sound));
    QVERIFY(plant(QStringLiteral("other.journal"), sound));
    QCOMPARE(::chown(QFile::encodeName(path + QStringLiteral("/other.journal")).constData(), 4242, 4242), 0);
    // This name has no .journal ending, so it is not considered itself; it only serves as what the
    // two links below lead to.
    QVERIFY(plant(QStringLiteral("target"), sound));
    QCOMPARE(::symlink("target", QFile::encodeName(path + QStringLiteral("/link.journal")).constData()), 0);
    // A hard link is an ordinary file by its type and belongs to the user. Only the link count of
    // 2 shows that the same content can be reached under another name.
    QCOMPARE(::link(QFile::encodeName(path + QStringLiteral("/target")).constData(),
                    QFile::encodeName(path + QStringLiteral("/linked.journal")).constData()),
             0);
    // Opening a FIFO for reading normally waits for a writer, so the search must turn it away
    // without getting stuck on it.
    QCOMPARE(::mkfifo(QFile::encodeName(path + QStringLiteral("/fifo.journal")).constData(), 0600), 0);
    QVERIFY(plant(QStringLiteral("held.journal"), sound));
    // An flock() lock belongs to this opening of the file, so another opening meets it even within
    // the same process. The descriptor has to stay open until the end of the test, as closing it
    // gives up the lock.
    const int held = ::open(QFile::encodeName(path + QStringLiteral("/held.journal")).constData(), O_RDONLY);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);   // a running copy's own
    QVERIFY(plant(QStringLiteral("notes.txt"), sound));
    QVERIFY(plant(QStringLiteral("unreadable.journal"), sound));
    QCOMPARE(::chmod(QFile::encodeName(path + QStringLiteral("/unreadable.journal")).constData(), 0), 0);

    int refused = -1;
    int unreadable = -1;
    std::vector<Folder::LeftBehind> left;
    // Root could read a file of mode 0, so the search runs where that right is dropped. The locks
    // it takes belong to open files and not to the thread, so they last after the thread has
    // ended.
    QVERIFY(withoutReadingAnyFile([&] { left = folder->leftBehind(&refused, &unreadable); }));
    // The locked journal and notes.txt are in neither count: one is in use, the other is no
    // journal.
    QCOMPARE(refused, 4);   // another user's, a link, a file with two links, a FIFO
    QCOMPARE(unreadable, 1);   // the user's own, but not to be read
    QVERIFY(QFile::remove(path + QStringLiteral("/unreadable.journal")));   // root reads it below
    QCOMPARE(left.size(), size_t(1));
    QCOMPARE(left[0].name, QByteArray("old.journal"));
    QCOMPARE(left[0].bytes, sound);
    // While it is offered, no other start takes it.
    QVERIFY(folder->leftBehind(nullptr).empty());
    // Gives up the hold on the journal without removing it, which is why the next search finds it
    // again.
    Folder::release(left[0]);
    QCOMPARE(folder->leftBehind(nullptr).size(), size_t(1));
    ::close(held);
}

void TestEditJournal::writerKeepsOrderAndDiscardRemoves()
{
    QTemporaryDir state;
    const QString path = state.filePath(QStringLiteral("velloran/journal"));
    const std::shared_ptr<Folder> folder = Folder::open(path, nullptr);
    QVERIFY(folder);
    const QString big(200'000, QChar(u'長'));
    {
        // The inner scope ends this writer so that what it left can be read. Its destructor must
        // finish the queued work first, or the base and edits would be missing below.
        Writer w(folder);
        QVERIFY(w.begin());
        // Made on the worker, slowly: what is appended meanwhile waits behind it.
        w.post([&] {
            QThread::msleep(200);
            return encode(textBase(QStringLiteral("base")));
        });
        w.append(encode(edit(4, 0, QStringLiteral("1"))));
        w.append(encode(edit(5, 0, big)));   // large: written on the worker
        w.append(encode(edit(0, 1, QString())));
        // While it lives, its journal is no one else's.
        QVERIFY(folder->leftBehind(nullptr).empty());
    }
    // The writer ended without discard, as an end by a signal would leave it.
    std::vector<Folder::LeftBehind> left = folder->leftBehind(nullptr);
    QCOMPARE(left.size(), size_t(1));
    const Contents c = parse(left[0].bytes);
    QVERIFY(!c.damaged);
    // "base" becomes "base1", the large text goes in at 5, and the removal at 0 takes the "b".
    // Another order of the three edits would give another text or not fit.
    QCOMPARE(textOf(c), QStringLiteral("ase1") + big);
    Folder::release(left[0]);
    folder->remove(left[0].name);

    Writer w(folder);
    QVERIFY(w.begin());
    w.append(encode(textBase(QStringLiteral("x"))));
    w.flushNow();
    QCOMPARE(journalsIn(path).size(), 1);
    w.discard();
    QVERIFY(journalsIn(path).isEmpty());
    w.append(encode(edit(0, 0, QStringLiteral("y"))));   // after discard: nowhere
    QVERIFY(journalsIn(path).isEmpty());
    // Discarding ends one journal, not the writer: begin() starts a fresh one, and its file exists
    // before anything is appended.
    QVERIFY(w.begin());
    QCOMPARE(journalsIn(path).size(), 1);
}

// On a disk that fills up, the journal is removed and the writer says so once.
void TestEditJournal::aFullDiskStopsTheJournalAndSaysSo()
{
    QTemporaryDir state;
    const QByteArray mountPoint = QFile::encodeName(state.path());
    // The small file system is mounted over the temporary folder, so it fills up without touching
    // the real disk.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP("cannot mount a small tmpfs here (needs root)");
    // Declared before the folder and the writer, so it runs after both are gone and before the
    // temporary folder is removed. MNT_DETACH takes the mount away even if something in it is
    // still open.
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    const QString path = state.filePath(QStringLiteral("velloran/journal"));
    const std::shared_ptr<Folder> folder = Folder::open(path, nullptr);
    QVERIFY(folder);
    // Atomic because the failure may be reported from the writer's worker thread. It is declared
    // before the writer so that it outlives it, and the callback is set before begin() so that no
    // failure can come too early.
    std::atomic<int> told{0};
    Writer w(folder);
    w.onFailure = [&told] { ++told; };
    QVERIFY(w.begin());
    w.append(encode(textBase(QStringLiteral("x"))));
    // 40 edits of 8000 units are about 640 KB, well over the 256 KB there is.
    for (int i = 0; i < 40; ++i)
        w.append(encode(edit(0, 0, QString(8000, QLatin1Char('a')))));   // 16 KB each: past the disk's room
    // The failure shows up while the queue is worked off, not in append() itself, so the test
    // waits for it, and then for the file's removal.
    QVERIFY(QTest::qWaitFor([&] { return w.failed(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return journalsIn(path).isEmpty(); }, 5000));
    QCOMPARE(told.load(), 1);
    // Unlike after discard(), a writer that has failed does not start again.
    QVERIFY(!w.begin());   // stays off
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestEditJournal)
#include "tst_editjournal.moc"
