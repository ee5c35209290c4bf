// The real program under X opens a UTF-8 and a UTF-16 page (bytes made by
// Python's codecs), takes one typed character, and saves each in its own
// encoding: only that character is new, and the final line end.
#include "support/FileBytes.h"
#include "support/XDriver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace XDriver;

} // namespace

class TestE2EEncodings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void typedCharacterSavedInTheFilesEncoding_data();
    void typedCharacterSavedInTheFilesEncoding();
};

void TestE2EEncodings::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
}

void TestE2EEncodings::typedCharacterSavedInTheFilesEncoding_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("bom");          // bytes of byte-order mark the typed character follows
    QTest::addColumn<QByteArray>("typed");  // "Z" in the file's encoding
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("UTF-8") << QStringLiteral("utf8_symbols_s.html") << 0 << QByteArray("Z") << QByteArray("\r\n");
    QTest::newRow("UTF-16 LE") << QStringLiteral("utf16le_bom_s.html") << 2 << QByteArray("Z\0", 2)
                               << QByteArray("\r\0\n\0", 4);
}

void TestE2EEncodings::typedCharacterSavedInTheFilesEncoding()
{
    QFETCH(QString, file);
    QFETCH(int, bom);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, lineEnd);
    const QString in = QStringLiteral(VELLORAN_TEST_DATA "/encodings/") + file;
    const QByteArray original = readBytes(in);
    QVERIFY(original.size() > 300);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("saved.html"));

    App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    focus(window);
    key(QStringLiteral("ctrl+o"));
    QString failed = answerFileDialog(QStringLiteral("開く"), in);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    key(QStringLiteral("ctrl+Home"));
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Z")});
    key(QStringLiteral("ctrl+s"));
    failed = answerFileDialog(QStringLiteral("名前を付けて保存"), out);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    const QByteArray expected = original.left(bom) + typed + original.mid(bom) + lineEnd;
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(out).size(), expected.size(), 10000);
    QVERIFY(readBytes(out) == expected);
}

QTEST_MAIN(TestE2EEncodings)
#include "tst_e2e_encodings.moc"
