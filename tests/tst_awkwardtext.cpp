// Edits next to the characters the editing control shows by a stand-in
// (lone CR or LF, lone surrogates, separators, non-characters): what is
// written over a selection comes back exactly, stand-in look-alikes included.
#include "platform/text/RichTextBox.h"
#include "support/Units.h"

#include <QKeyEvent>
#include <QTest>

class TestAwkwardText : public QObject
{
    Q_OBJECT
private slots:
    void replaceSelection_data();
    void replaceSelection();
    void typedAfterAStandInWrittenByAnEdit_data();
    void typedAfterAStandInWrittenByAnEdit();
};

void TestAwkwardText::replaceSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("written");
    // The selection ends where a stand-in starts the next paragraph: the
    // written text must not take on the stand-in's marking.
    QTest::newRow("U+FFFD over a line end before a lone surrogate")
        << units({0xDE00, u'\r', u'\n', 0xDE00, 0xFFFF}) << 1 << 2 << units({0x240D, 0xFFFF, 0xFFFD, u'\r'});
    QTest::newRow("U+240D over a line end before a lone CR")
        << units({u'a', u'\r', u'\n', u'\r', u'b'}) << 1 << 2 << units({0x240D});
    QTest::newRow("pilcrow over a letter before a paragraph separator")
        << units({u'a', u'x', 0x2029}) << 1 << 1 << units({0x00B6, 0x00B6});
    QTest::newRow("U+FFFD over a letter before a non-character")
        << units({u'x', 0xFDD0}) << 0 << 1 << units({0xFFFD});
    QTest::newRow("U+240A at the start before a lone LF")
        << units({u'y', u'\n'}) << 0 << 1 << units({0x240A, u'\n'});
    // Written into a line after a bare LF: the CR LF in what is written must
    // not take on the kind of the line's break.
    QTest::newRow("lone CRs and a CR LF into a line after a bare LF")
        << units({u'a', u'\n', u'b', u'c'}) << 3 << 1 << units({u'\r', u'\r', u'\n', 0x2028, u'd'});
    // Written before a stand-in, long enough to be cut: the pieces after the
    // cut must not take on the stand-in's format either.
    QTest::newRow("a long run of U+240D before a lone CR")
        << units({u'\r'}) << 0 << 0 << QString(1500, QChar(0x240D));
    // From the start of a line across a bare LF: the CR LF before stays one.
    QTest::newRow("from a line's start over a bare LF")
        << QStringLiteral("a\r\nbc\nd") << 3 << 4 << QStringLiteral("x");
}

void TestAwkwardText::replaceSelection()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, written);
    RichTextBox box;
    box.setText(text);
    box.select(start, length);
    box.setSelText(written);
    QString expected = text;
    expected.replace(start, length, written);
    QCOMPARE(box.Text(), expected);
    QCOMPARE(box.SelStart(), start + int(written.size()));
    box.select(start, int(written.size()));
    QCOMPARE(box.SelText(), written);
}

void TestAwkwardText::typedAfterAStandInWrittenByAnEdit_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("typed");
    // The caret stands after the stand-in because of the edit, not a move:
    // the character typed is a look-alike of what the stand-in shows.
    QTest::newRow("U+240D after a lone CR") << units({u'a', u'\r'}) << units({0x240D});
    QTest::newRow("U+FFFD after a non-character") << units({0xFDD0}) << units({0xFFFD});
    QTest::newRow("pilcrow after a paragraph separator") << units({0x2029}) << units({0x00B6});
    QTest::newRow("U+2424 after a line separator") << units({0x2028}) << units({0x2424});
    // The line is full: the key cuts it first, which moves the caret.
    QTest::newRow("U+240D after lone CRs that fill the line") << QString(1023, QLatin1Char('\r')) << units({0x240D});
}

void TestAwkwardText::typedAfterAStandInWrittenByAnEdit()
{
    QFETCH(QString, written);
    QFETCH(QString, typed);
    RichTextBox box;
    box.setText(QStringLiteral("yz"));
    box.select(1, 1);
    box.setSelText(written);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
    QApplication::sendEvent(&box, &press);
    QCOMPARE(box.Text(), QLatin1Char('y') + written + typed);
    QCOMPARE(box.SelStart(), 1 + int(written.size() + typed.size()));
}

QTEST_MAIN(TestAwkwardText)
#include "tst_awkwardtext.moc"
