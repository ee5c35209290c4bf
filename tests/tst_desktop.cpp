// Qt's real modal dialogs behind the Desktop seam, driven offscreen: the file
// dialog takes exactly the one file typed and judges files by name only; the
// input box shows a short one-line title whatever text it is given.
#include "platform/desktop/Desktop.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <sys/stat.h>

namespace {

const QString Filter = QStringLiteral("すべてのファイル (*.*)|*.*|html (*.html)|*.html|テキスト ファイル (*.txt)|*.txt");
// The start of a PNG file: a reader of contents calls it a picture.
const QByteArray PngBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde", 33);

// Names the dialog's list shows in `dir` (hidden by a filter or not listed
// at all: either way not shown).
QStringList shown(QFileDialog *fd, const QString &dir)
{
    QStringList names;
    auto *model = fd->findChild<QFileSystemModel *>();
    if (!model)
        return names;
    const QModelIndex root = model->index(dir);
    for (int r = 0; r < model->rowCount(root); ++r) {
        const QModelIndex i = model->index(r, 0, root);
        if (i.flags() & Qt::ItemIsEnabled)
            names << i.data().toString();
    }
    names.sort();
    return names;
}

struct Outcome {
    bool stayedOpen = false;
    QString folder;         // where the dialog was after Enter
    QStringList shown;      // what it showed there
};

// Shows the real dialog in `dir`, types `typed` into its name field, presses
// Enter and records what the dialog did; a dialog still open is cancelled.
std::optional<QString> typeIntoDialog(Desktop::FileMode mode, const QString &dir, const QString &typed, Outcome *out)
{
    TestSupport::whenModalShown([=](QWidget *modal) {
        auto *fd = qobject_cast<QFileDialog *>(modal);
        if (!fd) {
            modal->close();
            return;
        }
        fd->setDirectory(dir);
        static_cast<void>(QTest::qWaitFor([&] { return !shown(fd, dir).isEmpty(); }, 5000));
        auto *edit = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            fd->reject();
            return;
        }
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, typed);
        if (edit->completer() && edit->completer()->popup()->isVisible())
            edit->completer()->popup()->hide();
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::qWait(200);   // the list follows a new folder or filter
        out->stayedOpen = fd->isVisible();
        out->folder = fd->directory().absolutePath();
        out->shown = shown(fd, out->folder);
        if (fd->isVisible())
            fd->reject();
    });
    CommonDialog dlg;
    dlg.Filter = Filter;
    dlg.FilterIndex = 1;   // every file listed, so a wildcard's effect shows
    QtDesktop desk;
    return desk.fileDialog(nullptr, mode, dlg);
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT
private slots:
    void shortTitle_data();
    void shortTitle();
    void inputBoxShowsShortTitle();
    void typedNameIsOneFile_data();
    void typedNameIsOneFile();
    void typesJudgedByNameNotContents();
};

void TestDesktop::shortTitle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("title");
    const QString ell(QChar(0x2026));
    const QString pair = QString::fromUtf16(u"\U0002000B");   // one character, two UTF-16 units
    QTest::newRow("short text unchanged") << QStringLiteral("abc") << 5 << QStringLiteral("abc");
    QTest::newRow("exactly the limit") << QStringLiteral("abcde") << 5 << QStringLiteral("abcde");
    QTest::newRow("longer gets an ellipsis") << QStringLiteral("abcdef") << 5 << QStringLiteral("abcde") + ell;
    QTest::newRow("CR LF is one space") << QStringLiteral("a\r\nb") << 5 << QStringLiteral("a b");
    QTest::newRow("lone CR, LF, tab, paragraph and line separators")
        << QString::fromUtf16(u"a\rb\nc\td\u2029e\u2028f") << 20 << QStringLiteral("a b c d e f");
    QTest::newRow("Japanese kept") << QString::fromUtf16(u"日本語の文書") << 3 << QString::fromUtf16(u"日本語") + ell;
    QTest::newRow("pair before the cut kept") << QStringLiteral("ab") + pair + QStringLiteral("c") << 4
                                              << QStringLiteral("ab") + pair + ell;
    QTest::newRow("pair across the cut left out") << QStringLiteral("abc") + pair << 4 << QStringLiteral("abc") + ell;
    QTest::newRow("empty") << QString() << 5 << QString();
}

void TestDesktop::shortTitle()
{
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(QString, title);
    QCOMPARE(Desktop::shortTitle(text, maxChars), title);
}

void TestDesktop::inputBoxShowsShortTitle()
{
    // A selection of several megabytes with line breaks, and Qt's own title
    // mark "[*]", which must show as typed.
    const QString selection = QStringLiteral("[*]<P>\r\n") + QString(4 << 20, QLatin1Char('x'));
    QString raw;
    QString displayed;
    TestSupport::whenModalShown([&](QWidget *modal) {
        raw = modal->windowTitle();
        displayed = modal->windowHandle() ? modal->windowHandle()->title() : QString();
        if (auto *box = qobject_cast<QInputDialog *>(modal))
            box->reject();
        else
            modal->close();
    });
    QtDesktop desk;
    QCOMPARE(desk.inputBox(nullptr, QStringLiteral("を置き換える文字列"), selection), QString());
    QVERIFY2(raw.size() < 1000, qPrintable(QString::number(raw.size())));
    QVERIFY(displayed.startsWith(QStringLiteral("[*]<P> xxx")));
    QVERIFY(displayed.endsWith(QChar(0x2026)));
    QVERIFY(!displayed.contains(QLatin1Char('\n')) && !displayed.contains(QLatin1Char('\r')));
}

void TestDesktop::typedNameIsOneFile_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");        // relative to the folder; empty: nothing chosen
    QTest::addColumn<QString>("folderAfter");   // where a dialog left open stands
    QTest::addColumn<QStringList>("shownAfter");

    const QStringList none;
    QTest::newRow("plain name") << true << "report.html" << "report.html" << "" << none;
    QTest::newRow("name without extension") << true << "notes" << "notes" << "" << none;
    QTest::newRow("missing file in open") << false << "missing.html" << "missing.html" << "" << none;
    QTest::newRow("into a sub folder") << true << "sub/new.html" << "sub/new.html" << "" << none;
    QTest::newRow("quoted name") << true << "\"report.html\"" << "\"report.html\"" << "" << none;
    QTest::newRow("quoted name in open") << false << "\"report.html\"" << "\"report.html\"" << "" << none;
    QTest::newRow("quotes inside") << true << "a\"b\".html" << "a\"b\".html" << "" << none;
    QTest::newRow("quoted name after a folder") << true << "sub/\"report.html\"" << "sub/\"report.html\"" << ""
                                                << none;
    QTest::newRow("two quoted names") << true << "\"a.html\" \"b.html\"" << "\"a.html\" \"b.html\"" << "" << none;
    // Folders stay listed under a wildcard, as under a filter.
    QTest::newRow("wildcard filters") << true << "*.txt" << "" << "." << QStringList{"notes.txt", "sub"};
    QTest::newRow("wildcard in a folder") << false << "sub/*.gif" << "" << "sub" << QStringList{"logo.gif"};
    QTest::newRow("wildcard list") << true << "*.txt;*.html" << "" << "."
                                   << QStringList{"notes.txt", "report.html", "sub"};
    QTest::newRow("star dot star shows all") << true << "*.*" << "" << "."
                                             << QStringList{"notes.txt", "plain", "report.html", "sub"};
    QTest::newRow("missing folder with slash") << true << "newdir/" << "" << "." << none;
    QTest::newRow("missing folder with dot") << true << "newdir/." << "" << "." << none;
    QTest::newRow("folder with slash is entered") << true << "sub/" << "" << "sub" << QStringList{"logo.gif"};
}

void TestDesktop::typedNameIsOneFile()
{
    QFETCH(bool, save);
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QFETCH(QString, folderAfter);
    QFETCH(QStringList, shownAfter);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    for (const char *name : {"report.html", "notes.txt", "plain", "sub/logo.gif"})
        QVERIFY(writeBytes(dir.filePath(QString::fromLatin1(name)), "x"));

    Outcome out;
    const auto result = typeIntoDialog(save ? Desktop::FileMode::Save : Desktop::FileMode::Open, dir.path(), typed, &out);
    if (!chosen.isEmpty()) {
        QCOMPARE(result, std::optional<QString>(dir.filePath(chosen)));
        QVERIFY(!out.stayedOpen);
        return;
    }
    QCOMPARE(result, std::nullopt);
    QVERIFY2(out.stayedOpen, "the dialog closed");
    QCOMPARE(out.folder, QDir::cleanPath(dir.filePath(folderAfter)));
    if (!shownAfter.isEmpty())
        QCOMPARE(out.shown, shownAfter);
    // Nothing was created by the name typed.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("newdir"))));
}

void TestDesktop::typesJudgedByNameNotContents()
{
    // Picture bytes under names that say otherwise, and a named pipe that
    // nobody writes to: only reading contents could call the first two
    // pictures, and reading the pipe would never return.
    QTemporaryDir dir;
    const QString noExtension = dir.filePath(QStringLiteral("kmsg"));
    const QString html = dir.filePath(QStringLiteral("page.html"));
    QVERIFY(writeBytes(noExtension, PngBytes));
    QVERIFY(writeBytes(html, PngBytes));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("logo.gif"))).constData(), 0600), 0);

    QMimeDatabase db;
    const QString pictureType = db.mimeTypeForData(PngBytes).comment();
    const QString typeOfNoExtension = db.mimeTypeForFile(noExtension, QMimeDatabase::MatchExtension).comment();
    const QString typeOfHtml = db.mimeTypeForFile(html, QMimeDatabase::MatchExtension).comment();
    QVERIFY(typeOfNoExtension != pictureType && typeOfHtml != pictureType);

    QMap<QString, QString> types;
    TestSupport::whenModalShown([&](QWidget *modal) {
        auto *fd = qobject_cast<QFileDialog *>(modal);
        if (!fd) {
            modal->close();
            return;
        }
        fd->setDirectory(dir.path());
        auto *model = fd->findChild<QFileSystemModel *>();
        auto typeOf = [&](const QString &path) {
            return model ? model->index(path, 2).data().toString() : QString();
        };
        static_cast<void>(QTest::qWaitFor([&] {
            return !typeOf(noExtension).isEmpty() && !typeOf(html).isEmpty();
        }, 5000));
        types[QStringLiteral("kmsg")] = typeOf(noExtension);
        types[QStringLiteral("page.html")] = typeOf(html);
        fd->reject();
    });
    CommonDialog dlg;
    dlg.Filter = Filter;
    dlg.FilterIndex = 1;
    QtDesktop desk;
    QCOMPARE(desk.fileDialog(nullptr, Desktop::FileMode::Open, dlg), std::nullopt);
    QCOMPARE(types.value(QStringLiteral("kmsg")), typeOfNoExtension);
    QCOMPARE(types.value(QStringLiteral("page.html")), typeOfHtml);
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
