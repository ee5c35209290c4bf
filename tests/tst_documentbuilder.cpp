// A document built on another thread and handed to the control whole holds
// what setText would have made of the same text: the same Text, positions,
// break kinds, stand-ins and wrapping, also where the builder's pieces meet,
// and it edits as that one does.
#include "platform/text/DocumentBuilder.h"
#include "platform/text/RichTextBox.h"

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <thread>

namespace {

// Built on a thread of its own, as the open builds it.
BuiltDocument buildAside(const RichTextBox &like, const QString &text, qsizetype piece)
{
    const DocumentBuilder builder(like.document());
    std::optional<BuiltDocument> built;
    QThread *window = QThread::currentThread();
    std::thread worker([&] { built = builder.build(text, window, nullptr, {}, piece); });
    worker.join();
    Q_ASSERT(built);
    return std::move(*built);
}

} // namespace

class TestDocumentBuilder : public QObject
{
    Q_OBJECT
private slots:
    void holdsWhatSetTextMakes_data();
    void holdsWhatSetTextMakes();
    void stopGivesNoDocument();
    void replacesTheDocumentWhole();
};

void TestDocumentBuilder::holdsWhatSetTextMakes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("piece");
    const QString line = QStringLiteral("<P>日本語の文書、その一行。</P>");
    const QString crlf = (line + QStringLiteral("\r\n")).repeated(40);
    const QString lf = (line + u'\n').repeated(40);
    QString mixed;
    for (int i = 0; i < 40; ++i)
        mixed += line + (i % 3 ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    const QString longRun = QStringLiteral("あいうえお かきくけこ ").repeated(200);   // cut by soft breaks
    const QString standIns = QStringLiteral("a\rb\u2029c\r\nd\u2028e\uFDD0f\r\n");
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(100), DocumentBuilder::DefaultPiece}) {
        const QByteArray p = QByteArray::number(piece);
        QTest::newRow("crlf lines, piece " + p) << crlf << piece;
        QTest::newRow("lf lines, piece " + p) << lf << piece;
        QTest::newRow("mixed breaks, piece " + p) << mixed << piece;
        QTest::newRow("long run among lines, piece " + p) << (crlf + longRun + QStringLiteral("\n") + lf) << piece;
        QTest::newRow("stand-ins, piece " + p) << standIns.repeated(5) << piece;
        QTest::newRow("breaks at both ends, piece " + p) << (QStringLiteral("\n\r\n") + crlf + QStringLiteral("\n\n")) << piece;
    }
    QTest::newRow("empty") << QString() << DocumentBuilder::DefaultPiece;
    QTest::newRow("one line") << line << DocumentBuilder::DefaultPiece;
    // Laid out by the builder's thread as it takes its layout, and shown after that thread is gone.
    QTest::newRow("one latin line") << QStringLiteral("<html></html>") << DocumentBuilder::DefaultPiece;
    // Across bare LFs a line runs up to its CR LF: long, it wraps anywhere.
    QTest::newRow("long line across pieces") << (QStringLiteral("x\n").repeated(12000) + QStringLiteral("\r\n")) << qsizetype(100);
    QTest::newRow("characters that need shaping") << QStringLiteral("e\u0301 \U0001F600\r\n").repeated(30) << qsizetype(7);
    QTest::newRow("right-to-left lines") << QStringLiteral("abc\r\nשלום\r\ndef\r\n").repeated(10) << qsizetype(7);
}

void TestDocumentBuilder::holdsWhatSetTextMakes()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, piece);
    RichTextBox set;
    set.setText(text);
    RichTextBox adopted;
    adopted.setText(QStringLiteral("old\r\ntext"));
    adopted.adoptDocument(buildAside(adopted, text, piece));

    QCOMPARE(adopted.Text(), text);
    QCOMPARE(adopted.textLength(), text.size());
    QCOMPARE(adopted.wordWrapMode(), set.wordWrapMode());
    QCOMPARE(adopted.document()->defaultFont().styleStrategy(), set.document()->defaultFont().styleStrategy());
    QVERIFY(!adopted.document()->isUndoAvailable());
    QCOMPARE(adopted.caretPosition(), 0);
    // Every Text position maps as it does in the text set, and each line
    // read back through the document is the line.
    for (int p = 0; p <= text.size(); ++p) {
        const int doc = adopted.toDocumentPosition(p);
        QCOMPARE(adopted.toTextPosition(doc), set.toTextPosition(set.toDocumentPosition(p)));
    }
    for (int p = 0; p < text.size(); p += 37) {
        adopted.select(p, 45);
        set.select(p, 45);
        QCOMPARE(adopted.SelText(), set.SelText());
    }
    // An edit across lines, and its undo, keep every break's kind.
    adopted.select(int(text.size() / 3), int(text.size() / 3));
    set.select(int(text.size() / 3), int(text.size() / 3));
    adopted.setSelText(QStringLiteral("Z\nY"));
    set.setSelText(QStringLiteral("Z\nY"));
    QCOMPARE(adopted.Text(), set.Text());
    adopted.undo();
    QCOMPARE(adopted.Text(), text);
}

void TestDocumentBuilder::stopGivesNoDocument()
{
    RichTextBox box;
    const DocumentBuilder builder(box.document());
    const QString text = QStringLiteral("<P>一行</P>\r\n").repeated(1000);
    const std::atomic<bool> stop{true};
    QList<qint64> done;
    qint64 total = 0;
    const auto count = [&](qint64 d, qint64 t) {
        done << d;
        total = t;
    };
    QVERIFY(!builder.build(text, QThread::currentThread(), &stop, count, 100));
    QVERIFY(done.isEmpty());
    // Not stopped, it goes forward to the whole of its steps.
    QVERIFY(builder.build(text, QThread::currentThread(), nullptr, count, 100));
    QVERIFY(done.size() > 2);
    QVERIFY(std::is_sorted(done.begin(), done.end()));
    QCOMPARE(done.last(), total);
}

// The old document goes, with what was kept of it; those watching the
// control's document learn of the new one, and it is the control's to edit.
void TestDocumentBuilder::replacesTheDocumentWhole()
{
    RichTextBox box;
    box.resize(400, 300);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(QStringLiteral("old line\r\n").repeated(500));
    box.setSelStart(box.textLength());   // the view at the end
    box.repaint();   // paragraphs shown keep their glyphs
    QPointer<QTextDocument> old = box.document();
    int replaced = 0;
    connect(&box, &RichTextBox::documentReplaced, this, [&] { ++replaced; });
    const QString text = QStringLiteral("new\nline\r\n").repeated(2000);
    box.adoptDocument(buildAside(box, text, 64));
    QCOMPARE(replaced, 1);
    QVERIFY(box.document() != old);
    QCOMPARE(box.document()->parent(), &box);
    QCOMPARE(box.document()->thread(), box.thread());
    QTRY_VERIFY(old.isNull());
    // Shown from its start, the caret there.
    QCOMPARE(box.caretPosition(), 0);
    QCOMPARE(box.verticalScrollBar()->value(), 0);
    QCOMPARE(box.cursorForPosition(QPoint(0, 0)).blockNumber(), 0);
    box.repaint();
    QTest::keyClicks(&box, QStringLiteral("ab"));
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.Text(), QStringLiteral("ab\r\n") + text);
    while (box.document()->isUndoAvailable())
        box.undo();
    QCOMPARE(box.Text(), text);
}

QTEST_MAIN(TestDocumentBuilder)
#include "tst_documentbuilder.moc"
