// Browsing for a picture in the image dialog, shown the way the user opens
// it: the size written is the size the picture is shown at, nothing of the
// picture stays in memory, and only regular files are read.
#include "dialogs/Form5.h"
#include "editor/Form1.h"
#include "platform/text/RichTextBox.h"
#include "support/ProcessMemory.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
// The dialogs' controls by name.
using namespace TestSupport;
using namespace ProcessMemory;

class TestImageBrowse : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void measuredAsShown_data();
    void measuredAsShown();
    void measuringKeepsNoPicture();
    void namedPipeIsNotOpened();

private:
    // Browses beside the picture address for `file` and returns the picture
    // address, width and height fields afterwards; the dialog is cancelled.
    QStringList browse(const QString &file);
    MainWindow m_main;
};

void TestImageBrowse::initTestCase()
{
    QVERIFY(m_main.start());
}

QStringList TestImageBrowse::browse(const QString &file)
{
    QStringList fields;
    m_main.desk()->fileAnswers = {file};
    TestSupport::whenModalShown([&](QWidget *modal) {
        auto *f = qobject_cast<Form5 *>(modal);
        QVERIFY(f);
        Text1(f, 0)->setText(u"s"_s);
        Text1(f, 4)->setText(u"w"_s);
        Text1(f, 5)->setText(u"h"_s);
        Command1(f, 0)->click();
        fields = QStringList{Text1(f, 0)->text(), Text1(f, 4)->text(), Text1(f, 5)->text()};
        Command2(f, 1)->click();
    });
    m_main.form()->Toolbar2_ButtonClick(u"html_img"_s);
    return fields;
}

void TestImageBrowse::measuredAsShown_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("kept");      // bytes of the file browsed; -1: all of it
    QTest::addColumn<QString>("width");   // empty: refused, no field changes
    QTest::addColumn<QString>("height");
    QTest::newRow("GIF") << "pic120x60.gif" << -1 << "120" << "60";
    // A 200 x 100 JPEG whose orientation mark (6, as phone photos carry)
    // shows it turned upright, 100 x 200. Made with ImageMagick
    // (convert -size 200x100 xc:red) and an EXIF segment holding only the
    // orientation; identify -format '%[orientation]' gives RightTop.
    QTest::newRow("JPEG turned a quarter") << "rotated200x100.jpg" << -1 << "100" << "200";
    QTest::newRow("PNG") << "mono9000.png" << -1 << "9000" << "9000";
    // A JPEG cut inside its coded data is shown as far as it goes, as one
    // without its end mark; cut inside its headers it cannot be measured.
    QTest::newRow("JPEG without its end mark") << "rotated200x100.jpg" << 566 << "100" << "200";
    QTest::newRow("JPEG cut inside its picture data") << "rotated200x100.jpg" << 500 << "100" << "200";
    QTest::newRow("JPEG cut inside its headers") << "rotated200x100.jpg" << 200 << "" << "";
    // A PNG cut short has lost the checksum of its picture data.
    QTest::newRow("PNG cut short") << "mono9000.png" << 5000 << "" << "";
}

void TestImageBrowse::measuredAsShown()
{
    QFETCH(QString, file);
    QFETCH(int, kept);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QString path = TestSupport::dataPath(file);
    QTemporaryDir dir;
    if (kept >= 0) {
        QFile whole(path);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QVERIFY(dir.isValid());
        path = dir.filePath(file);
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        QVERIFY(cut.write(whole.read(kept)) == kept);
    }
    if (width.isEmpty())
        QCOMPARE(browse(path), (QStringList{u"s"_s, u"w"_s, u"h"_s}));
    else
        QCOMPARE(browse(path), (QStringList{path, width, height}));
}

void TestImageBrowse::measuringKeepsNoPicture()
{
    // 9000 x 9000 pixels in a file of 10 KB: 310 MB as a picture on screen.
    const QString path = TestSupport::dataPath(u"mono9000.png"_s);
    QVERIFY(resetPeakRss());
    const qint64 before = currentRss();
    QCOMPARE(browse(path), (QStringList{path, u"9000"_s, u"9000"_s}));
    const qint64 after = currentRss();
    const qint64 peak = peakRss();
    qInfo("browsing a 9000 x 9000 picture: memory %lld MB before, %lld MB after the dialog, %lld MB at the peak",
          before >> 20, after >> 20, peak >> 20);
    QVERIFY2(after - before < (32 << 20), "the picture stayed in memory");
    QVERIFY2(peak - before < (64 << 20), "the picture was decoded whole");
}

void TestImageBrowse::namedPipeIsNotOpened()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(u"logo.gif"_s);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // A writer comes after a while, which frees an open that waited for one;
    // the browse must have ended long before.
    std::atomic<bool> writerCame = false;
    std::thread writer([&]() {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        writerCame = true;
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    const QStringList fields = browse(fifo);
    const bool waited = writerCame;
    writer.join();
    QVERIFY2(!waited, "the browse waited on the named pipe");
    QCOMPARE(fields, (QStringList{u"s"_s, u"w"_s, u"h"_s}));
}

QTEST_MAIN(TestImageBrowse)
#include "tst_imagebrowse.moc"
