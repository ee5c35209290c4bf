// The open and save commands of the main window, through the real editor,
// with the file dialog answered by the test or driven for real.
#include "editor/Form1.h"
#include "editor/WorkProgress.h"
#include "platform/desktop/KeyedToolBar.h"
#include "platform/desktop/StatusPanels.h"
#include "platform/files/Cp932.h"
#include "platform/files/FileName.h"
#include "platform/text/RichTextBox.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"
#include "support/Units.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <sys/stat.h>

namespace {

const QString Filter = QStringLiteral("すべてのファイル (*.*)|*.*|html (*.html)|*.html|テキスト ファイル (*.txt)|*.txt");

// What the real dialog showed, read while it was up.
struct SeenDialog {
    QStringList labels;
    int current = -1;
    QString title;
    QString defaultSuffix;
    bool confirmsOverwrite = true;
    QStringList listedUnderHtml;
    QStringList listedUnderAll;
    QStringList encodings;   // the choice "文字コード"
    int encodingCurrent = -1;
};

QStringList listed(QFileDialog *fd, const QString &dir)
{
    QStringList names;
    auto *model = fd->findChild<QFileSystemModel *>();
    if (!model)
        return names;
    const QModelIndex root = model->index(dir);
    for (int r = 0; r < model->rowCount(root); ++r)
        names << model->index(r, 0, root).data().toString();
    names.sort();
    return names;
}

// When the real file dialog is up: records what it shows, goes to `dir`,
// looks at the list under the html and the all-files filter, chooses the
// encoding `encoding` (when not empty), types `name` into its name field
// and accepts.
void answerRealDialog(SeenDialog *seen, const QString &dir, const QString &name, const QString &encoding = {})
{
    TestSupport::whenModalShown([=](QWidget *modal) {
        auto *fd = qobject_cast<QFileDialog *>(modal);
        if (!fd) {
            modal->close();
            return;
        }
        if (auto *combo = fd->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < combo->count(); ++i)
                seen->labels << combo->itemText(i);
            seen->current = combo->currentIndex();
        }
        if (auto *combo = fd->findChild<QComboBox *>(QStringLiteral("encodingCombo"))) {
            for (int i = 0; i < combo->count(); ++i)
                seen->encodings << combo->itemText(i);
            seen->encodingCurrent = combo->currentIndex();
            if (!encoding.isEmpty())
                combo->setCurrentIndex(combo->findText(encoding));
        }
        seen->title = fd->windowTitle();
        seen->defaultSuffix = fd->defaultSuffix();
        seen->confirmsOverwrite = !fd->testOption(QFileDialog::DontConfirmOverwrite);
        fd->setDirectory(dir);
        const QStringList filters = fd->nameFilters();
        static_cast<void>(QTest::qWaitFor([&] { return listed(fd, dir).contains(QLatin1String("page.html")); }, 5000));
        seen->listedUnderHtml = listed(fd, dir);
        fd->selectNameFilter(filters.value(0));
        static_cast<void>(QTest::qWaitFor([&] { return listed(fd, dir).contains(QLatin1String("plain")); }, 5000));
        seen->listedUnderAll = listed(fd, dir);
        fd->selectNameFilter(filters.value(1));
        QTest::qWait(100); // the dialog settles its selection once the folder is read
        // Typed over whatever name the dialog offers, then Enter.
        if (auto *edit = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            edit->setFocus();
            edit->clear();
            QTest::keyClicks(edit, name);
            // The name completer's list takes the first Enter, as it does
            // for a user.
            if (edit->completer() && edit->completer()->popup()->isVisible())
                edit->completer()->popup()->hide();
            QTest::keyClick(edit, Qt::Key_Return);
        }
        if (fd->isVisible())
            fd->reject(); // the name was not taken: fail in the test, not hang
    });
}

} // namespace

class TestFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dialogSetUpAndCancel_data();
    void dialogSetUpAndCancel();
    void opensWithLineRules_data();
    void opensWithLineRules();
    void missingFileChangesNothingAndNameIsKept();
    void unopenableFileIsNeverOffered_data();
    void unopenableFileIsNeverOffered();
    void savesTemplateWithLineEnd();
    void eachOpenAndSaveAddsOneLineEnd();
    void failureIsReported_data();
    void failureIsReported();
    void randomBytesSurviveTheEditor();
    void charactersOutsideTheCodePage();
    void encodingChosenShownAndKept_data();
    void encodingChosenShownAndKept();
    void showsProgressOnlyWhenSlow_data();
    void showsProgressOnlyWhenSlow();
    void inputDuringLongWorkIsDropped_data();
    void inputDuringLongWorkIsDropped();
    void messageDuringLongWorkTakesItsKeys();
    void textReadInSlicesIsTheText_data();
    void textReadInSlicesIsTheText();
    void windowAnswersDuringWorkNotShownYet_data();
    void windowAnswersDuringWorkNotShownYet();
    void cancelledOpenLeavesTheDocument_data();
    void cancelledOpenLeavesTheDocument();
    void realDialogOpenAndSave();
    void nameNotInUtf8KeepsItsFile();

private:
    void openFile(const QString &path);
    void saveFile(const QString &path);

    QTemporaryDir m_dir;
    std::unique_ptr<FakeDesktop> m_desk;
    std::unique_ptr<Form1> m_form;
};

void TestFiles::init()
{
    m_desk = std::make_unique<FakeDesktop>();
    m_form = std::make_unique<Form1>();
    QVERIFY(m_form->Load());
}

void TestFiles::cleanup()
{
    m_form.reset();
    m_desk.reset();
}

void TestFiles::openFile(const QString &path)
{
    m_desk->fileAnswers << path;
    m_form->Html_Load();
}

void TestFiles::saveFile(const QString &path)
{
    m_desk->fileAnswers << path;
    m_form->Html_Save();
}

void TestFiles::dialogSetUpAndCancel_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
}

void TestFiles::dialogSetUpAndCancel()
{
    QFETCH(bool, save);
    const QString before = m_form->RichTextBox1->Text();
    m_desk->fileAnswers << std::nullopt;
    save ? m_form->Html_Save() : m_form->Html_Load();

    QCOMPARE(m_desk->fileRequests.size(), 1);
    const auto &req = m_desk->fileRequests.first();
    QCOMPARE(req.mode, save ? Desktop::FileMode::Save : Desktop::FileMode::Open);
    QCOMPARE(req.filter, Filter);
    QCOMPARE(req.filterIndex, 2);
    QCOMPARE(req.fileName, QString());
    QCOMPARE(m_form->CommonDialog1.FileName, QString());
    QCOMPARE(m_form->RichTextBox1->Text(), before);
    QVERIFY(m_desk->messages.isEmpty());
}

void TestFiles::opensWithLineRules_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("a CR LF b") << QByteArray("a\r\nb") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("a CR LF b CR LF") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("LF only") << QByteArray("a\nb\n") << QStringLiteral("a\nb\n\r\n");
    QTest::newRow("CR only") << QByteArray("a\rb\r") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("Shift_JIS") << QByteArray("\x93\xfa\x96\x7b\r\n") << QStringLiteral("日本\r\n");
    QTest::newRow("UTF-8") << QByteArray("\xe3\x81\x82\r\n") << QStringLiteral("あ\r\n");
    // The same rules on UTF-16's units: a lone CR ends a line, a bare LF does not.
    QTest::newRow("UTF-16LE") << QByteArray("\xff\xfe" "a\0\r\0b\0\n\0", 10) << QStringLiteral("a\r\nb\n\r\n");
    QTest::newRow("UTF-8 cut short") << QByteArray("\xe3\x81\r\n") << units({0x7E3A, u'\r', u'\n'});
}

void TestFiles::opensWithLineRules()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString path = m_dir.filePath(QStringLiteral("in.html"));
    QVERIFY(writeBytes(path, bytes));
    openFile(path);
    QCOMPARE(m_form->RichTextBox1->Text(), text);
    QCOMPARE(m_form->CommonDialog1.FileName, path);
}

void TestFiles::missingFileChangesNothingAndNameIsKept()
{
    const QString before = m_form->RichTextBox1->Text();
    const QString missing = m_dir.filePath(QStringLiteral("missing.html"));
    openFile(missing);
    QCOMPARE(m_form->RichTextBox1->Text(), before);
    QVERIFY(!QFile::exists(missing));
    // The next showing, of either dialog, offers the name chosen last.
    m_desk->fileAnswers << std::nullopt;
    m_form->Html_Save();
    QCOMPARE(m_desk->fileRequests.size(), 2);
    QCOMPARE(m_desk->fileRequests[1].fileName, missing);
    QVERIFY(!QFile::exists(missing));
}

// A file that is there but could not be opened is not the document: the
// save dialog goes on offering the document's own file, so Return does not
// write the document over the other one.
void TestFiles::unopenableFileIsNeverOffered_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("fromDialog");   // else as `velloran FILE` and a hand-over do
    QTest::newRow("sparse terabyte, open dialog") << "huge" << true;
    QTest::newRow("pipe, open dialog") << "pipe" << true;
    QTest::newRow("sparse terabyte, command line") << "huge" << false;
    QTest::newRow("folder, command line") << "folder" << false;
}

void TestFiles::unopenableFileIsNeverOffered()
{
    QFETCH(QString, kind);
    QFETCH(bool, fromDialog);
    const QString mine = m_dir.filePath(QStringLiteral("mine.html"));
    QVERIFY(writeBytes(mine, "<P>mine</P>\r\n"));
    openFile(mine);
    const QString bad = m_dir.filePath(kind);
    if (kind == QLatin1String("huge")) {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(1) << 40));
    } else if (kind == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
    } else {
        QVERIFY(QDir().mkpath(bad));
    }
    fromDialog ? openFile(bad) : m_form->loadFile(bad);
    QCOMPARE(m_desk->messages.size(), 1);
    QCOMPARE(m_form->RichTextBox1->Text(), QStringLiteral("<P>mine</P>\r\n"));
    m_desk->fileAnswers << std::nullopt;
    m_form->Html_Save();
    QCOMPARE(m_desk->fileRequests.last().fileName, mine);
}

void TestFiles::savesTemplateWithLineEnd()
{
    const QString path = m_dir.filePath(QStringLiteral("template.html"));
    saveFile(path);
    const QByteArray expected =
        "<HTML>\r\n<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY></BODY>\r\n\r\n</HTML>\r\n";
    QCOMPARE(readBytes(path), expected);
}

void TestFiles::eachOpenAndSaveAddsOneLineEnd()
{
    const QString path = m_dir.filePath(QStringLiteral("cycle.html"));
    QVERIFY(writeBytes(path, QByteArray(2000, 'x') + "\r\n\x82\xa0"));
    QByteArray expected = QByteArray(2000, 'x') + "\r\n\x82\xa0\r\n";
    for (int cycle = 0; cycle < 2; ++cycle) {
        openFile(path);
        saveFile(path);
        expected += "\r\n";
        QCOMPARE(readBytes(path), expected);
    }
}

// A file that cannot be opened or saved is reported once, naming the file
// and the reason; the document stays as it was.
void TestFiles::failureIsReported_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("open a missing file") << false << "missing.html"
                                         << "ファイル「%1」を開けませんでした。\nファイルが見つかりません。";
    QTest::newRow("open a folder") << false << "folder" << "ファイル「%1」を開けませんでした。\nファイルではなくフォルダです。";
    QTest::newRow("open a sparse terabyte") << false << "huge.html"
                                            << "ファイル「%1」を開けませんでした。\nファイルが大きすぎます。";
    QTest::newRow("save into a missing folder") << true << "no/such/folder.html"
                                                << "ファイル「%1」を保存できませんでした。\n保存先のフォルダが見つかりません。";
    QTest::newRow("open through a file") << false << "huge.html/page.html"
                                         << "ファイル「%1」を開けませんでした。\nパスの途中にフォルダではなくファイルがあります。";
    QTest::newRow("save through a file") << true << "huge.html/page.html"
                                         << "ファイル「%1」を保存できませんでした。\nパスの途中にフォルダではなくファイルがあります。";
    QTest::newRow("save over a folder") << true << "folder"
                                        << "ファイル「%1」を保存できませんでした。\nファイルではなくフォルダです。";
}

void TestFiles::failureIsReported()
{
    QFETCH(bool, save);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
    QFile huge(m_dir.filePath(QStringLiteral("huge.html")));
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 40));
    huge.close();
    m_form->RichTextBox1->setText(QStringLiteral("<P>今の文書</P>"));
    const QString path = m_dir.filePath(name);
    save ? saveFile(path) : openFile(path);
    QCOMPARE(m_desk->messages, QStringList{message.arg(path)});
    QCOMPARE(m_form->RichTextBox1->Text(), QStringLiteral("<P>今の文書</P>"));
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("folder"))).isDir());
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("no"))));
}

// Random bytes without CR (bytes that are no code page 932 among them) open
// into the editor and save unchanged, apart from the two line ends added (one
// by reading, one by saving). Codes the page defines twice are kept out:
// they are written in their preferred form. The megabyte runs are in the
// codec's and the file layer's own tests.
void TestFiles::randomBytesSurviveTheEditor()
{
    QRandomGenerator rng(4);
    QByteArray bytes(4096, Qt::Uninitialized);
    rng.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    for (char &b : bytes) {
        const uchar u = uchar(b);
        if (u == '\r' || u == 0x87 || u == 0xED || u == 0xEE || u >= 0xFA)
            b = ' ';
    }
    const QString in = m_dir.filePath(QStringLiteral("random.bin"));
    const QString out = m_dir.filePath(QStringLiteral("random-saved.bin"));
    QVERIFY(writeBytes(in, bytes));
    openFile(in);
    saveFile(out);
    const QByteArray back = readBytes(out);
    QCOMPARE(back.size(), bytes.size() + 4);
    QVERIFY(back == bytes + "\r\n\r\n");
}

// Characters the code page lacks are saved as references and read back as
// those references; nothing else changes.
void TestFiles::charactersOutsideTheCodePage()
{
    m_form->RichTextBox1->setText(QStringLiteral("<P>😀𠮷野家 한 café\u200b\u301c</P>"));
    const QString path = m_dir.filePath(QStringLiteral("outside.html"));
    saveFile(path);
    QCOMPARE(readBytes(path), QByteArray("<P>&#x1F600;&#x20BB7;\x96\xec\x89\xc6 &#xD55C; caf&#xE9;&#x200B;\x81\x60</P>\r\n"));
    openFile(path);
    QCOMPARE(m_form->RichTextBox1->Text(),
             QStringLiteral("<P>&#x1F600;&#x20BB7;野家 &#xD55C; caf&#xE9;&#x200B;\uff5e</P>\r\n"));
}

// Open and save show a busy cursor and a moving progress dialog modal to
// the window once they have taken half a second (here a clock that runs
// fast makes them slow), and nothing when they are quick; the document and
// the file come out the same either way.
void TestFiles::showsProgressOnlyWhenSlow_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("slow");
    QTest::newRow("slow open") << false << true;
    QTest::newRow("quick open") << false << false;
    QTest::newRow("slow save") << true << true;
    QTest::newRow("quick save") << true << false;
}

void TestFiles::showsProgressOnlyWhenSlow()
{
    QFETCH(bool, save);
    QFETCH(bool, slow);
    // Read and written in several pieces. An open runs on threads of its
    // own, which the window sees only now and then: 23 MB keeps them busy
    // for several of its looks, however fast the machine.
    const QString text = QStringLiteral("<P>日本語の文書、その一行。</P>\r\n").repeated(save ? 60000 : 600000);
    const QByteArray bytes = Cp932::encode(text);
    const QString path = m_dir.filePath(QStringLiteral("progress.html"));
    QVERIFY(writeBytes(path, bytes));
    if (save)
        m_form->RichTextBox1->setText(text);

    // Looked at whenever events are handled during the work, as they are
    // while the windows keep painting.
    struct Seen {
        bool dialog = false, modal = false, busyCursor = false;
        QList<int> values;
    } seen;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto *d = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (d && d->isVisible() && !seen.dialog) {
            seen.dialog = true;
            seen.modal = d->windowModality() == Qt::WindowModal && d->parentWidget() == m_form.get();
            seen.values << d->value();
            // Every value it shows from here on, not only those seen here.
            if (auto *bar = d->findChild<QProgressBar *>()) {
                QObject::connect(bar, &QProgressBar::valueChanged, d, [&seen, bar](int value) {
                    if (bar->maximum() > 0)
                        seen.values << value;
                });
            }
        }
        const QCursor *cursor = QApplication::overrideCursor();
        seen.busyCursor = seen.busyCursor || (cursor && cursor->shape() == Qt::WaitCursor);
    });
    qint64 clock = 0;
    WorkProgress::setClockForTesting([&] { return clock += slow ? 200 : 1; });
    probe.start();
    save ? saveFile(path) : openFile(path);
    probe.stop();
    WorkProgress::setClockForTesting(nullptr);

    QCOMPARE(seen.dialog, slow);
    QCOMPARE(seen.modal, slow);
    QCOMPARE(seen.busyCursor, slow);
    if (slow) {
        QVERIFY2(std::is_sorted(seen.values.begin(), seen.values.end()), "the progress went back");
        QVERIFY2(seen.values.size() >= 2 && seen.values.first() < seen.values.last(), "the progress did not move");
    }
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(m_desk->messages.isEmpty());
    QCOMPARE(m_form->RichTextBox1->Text(), text);
    QVERIFY(readBytes(path) == bytes + (save ? "\r\n" : ""));
}

// Input given while a long command runs (keys, a click on the new-document
// button, the window's close) is dropped, both what arrives while the
// progress dialog is up and what is still queued when the work ends: none
// of it runs afterwards (here a clock that runs fast makes the work long).
// Work too quick to show progress leaves what is typed meanwhile to go in
// after it, as typing ahead does.
void TestFiles::inputDuringLongWorkIsDropped_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("slow");
    QTest::newRow("open") << QStringLiteral("open") << true;
    QTest::newRow("save") << QStringLiteral("save") << true;
    QTest::newRow("replace-all") << QStringLiteral("replace") << true;
    QTest::newRow("quick open, typed ahead") << QStringLiteral("open") << false;
}

void TestFiles::inputDuringLongWorkIsDropped()
{
    QFETCH(QString, command);
    QFETCH(bool, slow);
    const QString text = QStringLiteral("<P>日本語の文書、その一行。</P>\r\n").repeated(60000);
    const QString path = m_dir.filePath(QStringLiteral("busy.html"));
    QVERIFY(writeBytes(path, Cp932::encode(text)));
    if (command != QLatin1String("open"))
        m_form->RichTextBox1->setText(text);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    RichTextBox *box = m_form->RichTextBox1;
    box->setFocus();
    QToolButton *newButton = nullptr;
    for (auto *b : TestSupport::Toolbar1(m_form.get())->findChildren<QToolButton *>())
        if (b->defaultAction() == TestSupport::Toolbar1(m_form.get())->button(QStringLiteral("html_new")))
            newButton = b;
    QVERIFY(newButton);

    // A user's input to the window: typed, clicked, closed.
    const auto give = [&](bool queued) {
        const auto send = [&](QObject *to, QEvent *e) {
            if (queued)
                QCoreApplication::postEvent(to, e);
            else {
                QApplication::sendEvent(to, e);
                delete e;
            }
        };
        send(box, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        if (!slow)
            return;
        const QPointF centre = QRectF(newButton->rect()).center();
        send(newButton, new QMouseEvent(QEvent::MouseButtonPress, centre, newButton->mapToGlobal(centre),
                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        send(newButton, new QMouseEvent(QEvent::MouseButtonRelease, centre, newButton->mapToGlobal(centre),
                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        send(m_form.get(), new QCloseEvent);
        // As a screen reader clicks: the button's action triggered, no input event.
        QMetaObject::invokeMethod(newButton->defaultAction(), &QAction::trigger, Qt::QueuedConnection);
    };
    bool gaveWhileShown = false;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!gaveWhileShown && qobject_cast<QProgressDialog *>(QApplication::activeModalWidget())) {
            gaveWhileShown = true;
            give(false);
        }
    });
    // The document or the file has taken its new contents (an open puts in
    // another document): what the user gives now waits in the queue until
    // the work is over.
    bool gaveQueued = false;
    const auto tookContents = [&] {
        if (!gaveQueued && !box->document()->isEmpty() && box->document()->characterCount() > 1000) {
            gaveQueued = true;
            give(true);
        }
    };
    QObject::connect(box->document(), &QTextDocument::contentsChanged, &probe, tookContents);
    QObject::connect(box, &RichTextBox::documentReplaced, &probe, tookContents);
    qint64 clock = 0;
    WorkProgress::setClockForTesting([&] { return clock += slow ? 600 : 0; });
    probe.start();
    QString expected = text;
    if (command == QLatin1String("open")) {
        openFile(path);
    } else if (command == QLatin1String("save")) {
        gaveQueued = true;   // the save changes no document
        saveFile(path);
    } else {
        box->select(0, 3);   // "<P>"
        m_desk->inputAnswers << QStringLiteral("<p>");
        m_form->Okikae_Click();
        expected.replace(QStringLiteral("<P>"), QStringLiteral("<p>"));
    }
    probe.stop();
    WorkProgress::setClockForTesting(nullptr);
    QTest::qWait(50);

    QCOMPARE(gaveWhileShown, slow);
    QVERIFY(gaveQueued);
    if (!slow)
        expected.prepend(u'x');
    QVERIFY2(box->Text() == expected, "input given during the work changed the document");
    QVERIFY(m_form->isVisible());
    QVERIFY(!WorkProgress::isRunning());
    // Input after the work goes in as ever.
    QTest::keyClick(box, Qt::Key_X);
    QCOMPARE(box->textLength(), expected.size() + 1);
}

// Cancel in the open's progress, while the file is read or while its
// document is built, leaves the document as it was: its text, its history,
// its name, and says nothing.
void TestFiles::cancelledOpenLeavesTheDocument_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("given");   // to the progress: a click on Cancel, or a key
    QTest::addColumn<bool>("cancels");
    const QString reading = QStringLiteral("ファイルを読み込んでいます…");
    const QString building = QStringLiteral("文書を表示しています…");
    QTest::newRow("Cancel while reading") << reading << QStringLiteral("click") << true;
    QTest::newRow("Cancel while building") << building << QStringLiteral("click") << true;
    QTest::newRow("Escape while building") << building << QStringLiteral("Escape") << true;
    // Typed ahead, or a Return held from the file dialog: dropped as other keys are.
    QTest::newRow("Return while building") << building << QStringLiteral("Return") << false;
    QTest::newRow("Space while building") << building << QStringLiteral("Space") << false;
}

void TestFiles::cancelledOpenLeavesTheDocument()
{
    QFETCH(QString, phase);
    QFETCH(QString, given);
    QFETCH(bool, cancels);
    const QString text = QStringLiteral("<P>日本語の文書、その一行。</P>\r\n").repeated(60000);
    const QString path = m_dir.filePath(QStringLiteral("cancelled.html"));
    QVERIFY(writeBytes(path, Cp932::encode(text)));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    RichTextBox *box = m_form->RichTextBox1;
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("typed"));
    const QString before = box->Text();
    const QPointer<QTextDocument> doc = box->document();
    bool gave = false;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (gave || !progress || progress->labelText() != phase)
            return;
        auto *cancel = progress->findChild<QPushButton *>();
        QVERIFY(cancel);
        if (given == QLatin1String("click"))
            QTest::mouseClick(cancel, Qt::LeftButton);
        else
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : progress,
                            given == QLatin1String("Escape") ? Qt::Key_Escape
                            : given == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Space);
        gave = true;
    });
    qint64 clock = 0;
    WorkProgress::setClockForTesting([&] { return clock += 600; });
    probe.start();
    openFile(path);
    probe.stop();
    WorkProgress::setClockForTesting(nullptr);

    QVERIFY(gave);
    QVERIFY(m_desk->messages.isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!WorkProgress::isRunning());
    if (!cancels) {
        QVERIFY2(box->document() != doc, "the key cancelled the open");
        QCOMPARE(box->Text(), text);
        return;
    }
    QVERIFY2(doc && box->document() == doc, "the open put in another document");
    QCOMPARE(box->Text(), before);
    QVERIFY(box->document()->isModified());
    QVERIFY(box->document()->isUndoAvailable());
    QCOMPARE(m_form->CommonDialog1.FileName, QString());
}

// A box shown while long work runs (a message of the program's own) takes
// its keys: Return closes it and the work goes on.
void TestFiles::messageDuringLongWorkTakesItsKeys()
{
    const QString text = QStringLiteral("<P>日本語の文書、その一行。</P>\r\n").repeated(60000);
    const QString path = m_dir.filePath(QStringLiteral("message.html"));
    QVERIFY(writeBytes(path, Cp932::encode(text)));
    bool shown = false, closedByKey = false;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (shown || !qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()))
            return;
        shown = true;
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Velloran"), QStringLiteral("message"), QMessageBox::Ok,
                        m_form.get());
        QTimer::singleShot(50, &box, [&box] { QTest::keyClick(&box, Qt::Key_Return); });
        // Taken away by hand if the key did not close it.
        QTimer::singleShot(3000, &box, [&box] { box.hide(); });
        QElapsedTimer clock;
        clock.start();
        box.exec();
        closedByKey = clock.elapsed() < 2500;
    });
    qint64 clock = 0;
    WorkProgress::setClockForTesting([&] { return clock += 600; });
    probe.start();
    openFile(path);
    probe.stop();
    WorkProgress::setClockForTesting(nullptr);
    QVERIFY(shown);
    QVERIFY2(closedByKey, "the box did not take its Return");
    QCOMPARE(m_form->RichTextBox1->Text(), text);
}

// Qt's own file dialog, driven as a user would: the three filters with the
// second chosen, every file under "*.*" (also one without a dot), a name
// typed without an extension kept as typed, and no question before
// replacing a file, also when the name offered is one the filter hides.
void TestFiles::encodingChosenShownAndKept_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("openAs");   // the choice in the open dialog; 0 finds it by the bytes
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("offered");   // what the save dialog offers
    QTest::addColumn<int>("saveAs");    // -1 keeps it
    QTest::addColumn<QByteArray>("saved");
    const QByteArray utf8 = "\xe6\x97\xa5\xe6\x9c\xac\r\n";
    QTest::newRow("UTF-8 kept") << utf8 << 0 << QStringLiteral("UTF-8") << 1 << -1 << utf8 + "\r\n";
    QTest::newRow("UTF-8 saved as UTF-16 LE")
        << utf8 << 0 << QStringLiteral("UTF-8") << 1 << 3 << QByteArray("\xff\xfe\xe5\x65\x2c\x67\r\0\n\0\r\0\n\0", 14);
    QTest::newRow("UTF-16 BE without a mark, chosen and kept")
        << QByteArray("\x65\xe5\0\r\0\n", 6) << 5 << QStringLiteral("UTF-16 BE") << 4 << -1
        << QByteArray("\x65\xe5\0\r\0\n\0\r\0\n", 10);
    // Code page 932 read as UTF-8 by choice: every byte is kept.
    QTest::newRow("code page 932 chosen as UTF-8") << QByteArray("\x93\xfa\x96\x7b\r\n") << 2
                                                   << QStringLiteral("UTF-8") << 1 << -1
                                                   << QByteArray("\x93\xfa\x96\x7b\r\n\r\n");
    QTest::newRow("Shift_JIS saved as UTF-8 (BOM)") << QByteArray("\x93\xfa\x96\x7b\r\n") << 0
                                                    << QStringLiteral("Shift_JIS") << 0 << 2
                                                    << QByteArray("\xef\xbb\xbf") + utf8 + "\r\n";
}

// The open dialog offers "自動判別" and each encoding, the status bar names
// the one the document is in, and the save dialog offers it first.
void TestFiles::encodingChosenShownAndKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, openAs);
    QFETCH(QString, shown);
    QFETCH(int, offered);
    QFETCH(int, saveAs);
    QFETCH(QByteArray, saved);
    QLabel *panel = TestSupport::StatusBar1(m_form.get())->panel(QStringLiteral("sbrcode"));
    QCOMPARE(panel->text(), QStringLiteral("Shift_JIS"));
    const QString in = m_dir.filePath(QStringLiteral("in.html"));
    QVERIFY(writeBytes(in, bytes));
    m_desk->encodingAnswers << openAs;
    openFile(in);
    QCOMPARE(m_desk->fileRequests.last().encodings.value(0), QStringLiteral("自動判別"));
    QCOMPARE(m_desk->fileRequests.last().encodingIndex, 0);
    QCOMPARE(panel->text(), shown);
    const QString out = m_dir.filePath(QStringLiteral("out.html"));
    if (saveAs >= 0)
        m_desk->encodingAnswers << saveAs;
    saveFile(out);
    QCOMPARE(m_desk->fileRequests.last().encodingIndex, offered);
    QCOMPARE(m_desk->fileRequests.last().encodings.value(offered), shown);
    QCOMPARE(readBytes(out), saved);
    // New starts again in code page 932.
    m_form->Html_New();
    QCOMPARE(panel->text(), QStringLiteral("Shift_JIS"));
}

// Long work reads the control's text a slice at a time; put together, the
// slices are its Text, wherever they cut.
void TestFiles::textReadInSlicesIsTheText_data()
{
    QTest::addColumn<QString>("text");
    const QString longLine = QStringLiteral("<p>日本語の段落 ").repeated(300);   // cut by soft breaks
    QTest::newRow("CR LF lines") << QStringLiteral("<P>一</P>\r\n<P>二</P>\r\n").repeated(40);
    QTest::newRow("bare LFs and a lone CR among CR LFs")
        << QStringLiteral("a\nb\r\nc\rd\n\n\r\ne\r\n").repeated(30);
    QTest::newRow("a long line between short ones") << QStringLiteral("x\r\n") + longLine + QStringLiteral("\r\ny\n");
    QTest::newRow("stand-ins and surrogate pairs")
        << QStringLiteral("\u2028𠮷\u2029\r\n\uFDD0𠮷x\u2028\n").repeated(25);
}

void TestFiles::textReadInSlicesIsTheText()
{
    QFETCH(QString, text);
    RichTextBox *box = m_form->RichTextBox1;
    box->setText(text);
    QCOMPARE(box->Text(), text);
    for (int slice : {1, 2, 7, 383, 1000}) {
        WorkProgress progress(m_form.get(), QString());
        QCOMPARE(progress.textOf(*box, 50, slice), text);
    }
}

// Work that does not show its progress yet still lets the window answer (a
// timer stands for the window manager's ping and the repaints), while what
// the user gives waits for the work's end: an input method's commit made
// during a save goes into the document after it, not into the file.
void TestFiles::windowAnswersDuringWorkNotShownYet_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("msPerClockReading");   // the work stays well under half a second
    QTest::addColumn<bool>("drop");   // given a drop instead of an input method's text
    QTest::newRow("save") << QStringLiteral("save") << 2 << false;
    QTest::newRow("find") << QStringLiteral("find") << 5 << false;
    QTest::newRow("save, a drop") << QStringLiteral("save") << 2 << true;
}

void TestFiles::windowAnswersDuringWorkNotShownYet()
{
    QFETCH(QString, command);
    QFETCH(int, msPerClockReading);
    QFETCH(bool, drop);
    const QString text = QStringLiteral("<P>日本語の文書、その一行。</P>\r\n").repeated(60000) + QStringLiteral("<EM>");
    const QString path = m_dir.filePath(QStringLiteral("answers.html"));
    RichTextBox *box = m_form->RichTextBox1;
    box->setText(text);
    box->setSelStart(0);
    int answeredDuringWork = 0;
    bool committed = false;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!WorkProgress::isRunning())
            return;
        QVERIFY(!QApplication::activeModalWidget());
        ++answeredDuringWork;
        if (!committed) {
            committed = true;
            if (drop) {
                QMimeData data;
                data.setText(QStringLiteral("あ"));
                QDragEnterEvent entered(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(box->viewport(), &entered);
                QDragMoveEvent moved(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(box->viewport(), &moved);
                QDropEvent dropped(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(box->viewport(), &dropped);
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QStringLiteral("あ"));
                QApplication::sendEvent(box, &commit);
            }
        }
    });
    qint64 clock = 0;
    WorkProgress::setClockForTesting([&] { return clock += msPerClockReading; });
    probe.start();
    if (command == QLatin1String("save")) {
        saveFile(path);
    } else {
        m_desk->inputAnswers << QStringLiteral("<em>");
        m_form->Html_Fi();
    }
    probe.stop();
    WorkProgress::setClockForTesting(nullptr);

    QVERIFY(committed);
    QVERIFY2(answeredDuringWork >= 2, "no event went in while the work ran");
    if (drop) {
        // Refused: the dragged text stays where it came from.
        QVERIFY(readBytes(path) == Cp932::encode(text) + "\r\n");
        QTest::qWait(20);
        QCOMPARE(box->Text(), text);
        QVERIFY(!box->document()->isModified());
    } else if (command == QLatin1String("save")) {
        QVERIFY(readBytes(path) == Cp932::encode(text) + "\r\n");
        QTRY_COMPARE(box->Text(), QStringLiteral("あ") + text);
        QVERIFY2(box->document()->isModified(), "the commit counts as saved");
    } else {
        // Typed after the command, so over what it found.
        QVERIFY(m_desk->messages.isEmpty());
        QTRY_COMPARE(box->Text(), text.chopped(4) + QStringLiteral("あ"));
    }
}

void TestFiles::realDialogOpenAndSave()
{
    m_desk.reset(); // the real desktop answers from here on
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("page.html")), "old page\r\n"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("plain")), "\x93\xfa\x96\x7b\r\n"));

    SeenDialog open;
    answerRealDialog(&open, dir.path(), QStringLiteral("plain"));
    m_form->Html_Load();
    QCOMPARE(m_form->RichTextBox1->Text(), QStringLiteral("日本\r\n"));
    const QStringList labels = {QStringLiteral("すべてのファイル (*.*)"), QStringLiteral("html (*.html)"),
                                QStringLiteral("テキスト ファイル (*.txt)")};
    QCOMPARE(open.labels, labels);
    QCOMPARE(open.current, 1);
    QCOMPARE(open.listedUnderHtml, QStringList{QStringLiteral("page.html")});
    QCOMPARE(open.listedUnderAll, (QStringList{QStringLiteral("page.html"), QStringLiteral("plain")}));
    const QStringList encodings = {QStringLiteral("Shift_JIS"), QStringLiteral("UTF-8"), QStringLiteral("UTF-8 (BOM)"),
                                   QStringLiteral("UTF-16 LE"), QStringLiteral("UTF-16 BE"), QStringLiteral("EUC-JP"),
                                   QStringLiteral("ISO-2022-JP")};
    QCOMPARE(open.encodings, QStringList{QStringLiteral("自動判別")} + encodings);
    QCOMPARE(open.encodingCurrent, 0);

    SeenDialog save;
    answerRealDialog(&save, dir.path(), QStringLiteral("noext"));
    m_form->Html_Save();
    QCOMPARE(save.labels, labels);
    QCOMPARE(save.current, 1);
    QCOMPARE(save.encodings, encodings);
    QCOMPARE(save.encodingCurrent, 0);   // the document's: Shift_JIS
    QCOMPARE(save.defaultSuffix, QString());
    QVERIFY(!save.confirmsOverwrite);
    QCOMPARE(m_form->CommonDialog1.FileName, dir.filePath(QStringLiteral("noext")));
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("noext"))), QByteArray("\x93\xfa\x96\x7b\r\n\r\n"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("noext.html"))));

    // Saved over the page, converted to UTF-8; the next save offers UTF-8.
    SeenDialog replace;
    answerRealDialog(&replace, dir.path(), QStringLiteral("page.html"), QStringLiteral("UTF-8"));
    m_form->Html_Save();
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("page.html"))), QByteArray("\xe6\x97\xa5\xe6\x9c\xac\r\n\r\n"));
    QCOMPARE(TestSupport::StatusBar1(m_form.get())->panel(QStringLiteral("sbrcode"))->text(), QStringLiteral("UTF-8"));
    SeenDialog again;
    answerRealDialog(&again, dir.path(), QStringLiteral("page.html"));
    m_form->Html_Save();
    QCOMPARE(again.encodingCurrent, 1);
}

// A file whose name is Shift_JIS bytes, as archives made on Windows leave
// them, given by its name as the command line has it: it opens, Qt's save
// dialog offers that name, and accepting it writes that file, not one beside.
void TestFiles::nameNotInUtf8KeepsItsFile()
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray name = folder + "/\x83\x65\x83\x58\x83\x67.html";   // "テスト.html"
    {
        QFile f;
        QVERIFY(f.open(::fopen(name.constData(), "wb"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        QVERIFY(f.write("<P>\x93\xfa\x96\x7b</P>\r\n") > 0);
    }
    const QString path = FileName::decode(name);
    QCOMPARE(FileName::encode(path), name);
    m_form->loadFile(path);
    QCOMPARE(m_desk->messages, QStringList());
    QCOMPARE(m_form->RichTextBox1->Text(), QStringLiteral("<P>日本</P>\r\n"));

    m_desk.reset();   // Qt's own dialog, accepted with the name it offers
    QString offered;
    TestSupport::whenModalShown([&offered](QWidget *modal) {
        auto *fd = qobject_cast<QFileDialog *>(modal);
        QVERIFY(fd);
        auto *edit = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        offered = edit->text();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        if (fd->isVisible())
            fd->reject();
    });
    m_form->Html_Save();
    QCOMPARE(FileName::encode(offered), QByteArray("\x83\x65\x83\x58\x83\x67.html"));
    // Qt lists the folder with the name decoded: the system's own listing.
    const auto entries = std::filesystem::directory_iterator(folder.constData());
    QCOMPARE(std::distance(begin(entries), end(entries)), 1);
    QFile saved;
    QVERIFY(saved.open(::fopen(name.constData(), "rb"), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(saved.readAll(), QByteArray("<P>\x93\xfa\x96\x7b</P>\r\n\r\n"));

    // A failure names it with U+FFFD marks for the bytes, as file managers do.
    const QString missing = FileName::decode(folder + "/\x83\x65.html");
    m_desk = std::make_unique<FakeDesktop>();
    m_form->loadFile(missing);
    QCOMPARE(m_desk->messages.size(), 1);
    QVERIFY2(m_desk->messages.first().contains(QStringLiteral("/\uFFFDe.html")), qPrintable(m_desk->messages.first()));
}

QTEST_MAIN(TestFiles)
#include "tst_files.moc"
