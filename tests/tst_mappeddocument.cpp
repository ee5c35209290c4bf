// The editing control's document model with no widget: edits made inside
// one open edit block keep Text and every position right as they go (the
// document tells of its changes only when the block is closed), and the
// incrementally kept offsets agree with those read from the whole document;
// an edit no primitive made is still found; transactions nest and say which
// paragraphs they touched.
#include "platform/text/MappedDocument.h"

#include <QGuiApplication>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

namespace {

using DocumentText::Break;

// As the control sets a text: short lines joined unless said.
DocumentText::Converted converted(const QString &text, bool joinLines)
{
    DocumentText::Converted c = DocumentText::toDocument(text);
    if (joinLines)
        DocumentText::joinShortLines(c);
    return c;
}

// Text [start, end) replaced by text, or only taken out, or the joined
// lines of its paragraphs parted.
struct Edit {
    int start;
    int end;
    QString text;
    enum Kind { Replace, Remove, Part } kind = Replace;
};

struct Model {
    QTextDocument doc;
    MappedDocument mapped{&doc};
    explicit Model(const QString &text, bool joinLines = true) { mapped.setText(converted(text, joinLines)); }

    // Puts `text` in place of Text [start, end).
    void replace(int start, int end, const QString &text) { apply({start, end, text}); }
    void apply(const Edit &e)
    {
        QTextCursor c(&doc);
        c.setPosition(mapped.toDocumentPosition(e.start));
        c.setPosition(mapped.toDocumentPosition(e.end), QTextCursor::KeepAnchor);
        if (e.kind == Edit::Replace)
            mapped.insert(c, e.text);
        else if (e.kind == Edit::Remove)
            mapped.remove(c);
        else
            mapped.partJoined(c.selectionStart(), c.selectionEnd());
    }
};

// Whether pos falls between the CR and the LF of a line end, where Text has
// no document position.
bool insideCrLf(const QString &s, int pos)
{
    return pos > 0 && pos < s.size() && s[pos - 1] == u'\r' && s[pos] == u'\n';
}

// Text, its length and every position of the model against the plain
// string, and the offsets against those read afresh.
void compare(const MappedDocument &m, const QString &expected)
{
    QCOMPARE(m.textLength(), int(expected.size()));
    QCOMPARE(m.text(), expected);
    for (int p = 0; p <= expected.size(); ++p) {
        if (insideCrLf(expected, p))
            continue;
        const int doc = m.toDocumentPosition(p);
        if (m.toTextPosition(doc) != p)
            QFAIL(qPrintable(QStringLiteral("Text position %1 comes back as %2").arg(p).arg(m.toTextPosition(doc))));
    }
    QVERIFY(m.offsetsMatchDocument());
}


QString lines(int count, const QString &end)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += QStringLiteral("line%1").arg(i) + end;
    return s;
}

} // namespace

Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(QList<Edit>)

class TestMappedDocument : public QObject
{
    Q_OBJECT
private slots:
    void editsInOneOpenBlockKeepPositions_data();
    void editsInOneOpenBlockKeepPositions();
    void anEditNoPrimitiveMadeIsFound();
    void transactionsNestAndReportWhatTheyTouched_data();
    void transactionsNestAndReportWhatTheyTouched();
};

void TestMappedDocument::editsInOneOpenBlockKeepPositions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<Edit>>("edits");
    const QString joinedCrLf = lines(40, QStringLiteral("\r\n"));   // eight to a paragraph
    const QString joinedLf = lines(40, QStringLiteral("\n"));
    const QString mixed = QStringLiteral("a\r\nb\nc\rd\r\n\ne\n\r\nf");
    const QString longRun = QStringLiteral("head\r\n") + QString(1500, u'x') + QStringLiteral("\r\ntail");
    // Across a line end out of one joined paragraph into the next: both are
    // parted, the two paragraphs become one, and the tags go in after.
    QTest::newRow("markup across joined CR LF paragraphs")
        << joinedCrLf << QList<Edit>{{50, 60, QString()}, {50, 50, QStringLiteral("<b>") + joinedCrLf.mid(50, 10) + QStringLiteral("</b>")}};
    // The paragraph keeps its place and its length, and inside the open
    // block its revision: what was read of its joined lines before the
    // second edit (the last paragraph's, read last) is of no use after it.
    QTest::newRow("joined line ends replaced by one character")
        << joinedCrLf << QList<Edit>{{300, 302, QStringLiteral("x")}, {292, 294, QStringLiteral("y")}, {5, 7, QStringLiteral("z")}};
    QTest::newRow("joined LF lines: a line end taken out, lines put in")
        << joinedLf << QList<Edit>{{50, 51, QString()}, {120, 180, QStringLiteral("p\nq\r\nr\n")}, {0, 5, QStringLiteral("\n\n")}};
    QTest::newRow("joined lines parted, a selection over line ends taken out")
        << joinedCrLf
        << QList<Edit>{{10, 10, {}, Edit::Part}, {100, 200, {}, Edit::Part}, {12, 110, {}, Edit::Remove}, {5, 40, {}, Edit::Remove}};
    QTest::newRow("every kind of break replaced by another")
        << mixed << QList<Edit>{{1, 3, QStringLiteral("\n")}, {3, 5, QStringLiteral("\r\n")}, {7, 12, QStringLiteral("\r\n\n")}};
    QTest::newRow("a long run cut by soft breaks, then mostly taken out")
        << longRun << QList<Edit>{{6, 6, QString(700, u'y')}, {10, 2000, QString()}, {4, 6, QString()}};
    QTest::newRow("a long run put into joined lines")
        << joinedCrLf << QList<Edit>{{30, 30, QString(1200, u'z') + QStringLiteral("\r\n")}, {25, 40, QStringLiteral("w")}};
    QTest::newRow("the whole text replaced, then an end added")
        << mixed << QList<Edit>{{0, int(mixed.size()), joinedCrLf}, {int(joinedCrLf.size()), int(joinedCrLf.size()), QStringLiteral("\nz")}};
}

void TestMappedDocument::editsInOneOpenBlockKeepPositions()
{
    QFETCH(QString, text);
    QFETCH(QList<Edit>, edits);
    Model m(text);
    compare(m.mapped, text);
    QString expected = text;
    const int wholeReads = m.mapped.wholeReads();
    QTextCursor step(&m.doc);
    step.beginEditBlock();   // the document tells of nothing until it is closed
    for (const Edit &e : edits) {
        m.apply(e);
        if (e.kind != Edit::Part)
            expected.replace(e.start, e.end - e.start, e.text);
        compare(m.mapped, expected);
    }
    step.endEditBlock();
    compare(m.mapped, expected);
    // Kept up to date by the edits alone: never read from the whole document.
    QCOMPARE(m.mapped.wholeReads(), wholeReads);
    m.doc.undo();
    compare(m.mapped, text);
    m.doc.redo();
    compare(m.mapped, expected);
}

void TestMappedDocument::anEditNoPrimitiveMadeIsFound()
{
    // Paragraph breaks put in through a cursor of the document's own,
    // inside an open block and not told: positions read after one are
    // right all the same, and so are those read after an edit told after
    // the other.
    const QString text = lines(30, QStringLiteral("\n"));
    Model m(text);
    QTextCursor step(&m.doc);
    step.beginEditBlock();
    QTextCursor own(&m.doc);
    own.setPosition(m.mapped.toDocumentPosition(12));
    own.insertBlock();   // a CR LF, the kind a paragraph has without a mark
    QString expected = text;
    expected.insert(12, QStringLiteral("\r\n"));
    compare(m.mapped, expected);
    // The next one in a later paragraph, whose break is a bare LF: the new
    // paragraph takes its format, and so its kind.
    own.setPosition(m.mapped.toDocumentPosition(100));
    own.insertBlock();
    QTextCursor before(&m.doc);
    before.setPosition(5);   // Text position 5 too: nothing before it has changed
    m.mapped.insert(before, QStringLiteral("\n\n\n"));
    expected.insert(100, QStringLiteral("\n"));
    expected.insert(5, QStringLiteral("\n\n\n"));
    compare(m.mapped, expected);
    step.endEditBlock();
    compare(m.mapped, expected);
}

void TestMappedDocument::transactionsNestAndReportWhatTheyTouched_data()
{
    QTest::addColumn<QList<Edit>>("edits");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    // Eighty lines of eight characters with their CR LF, each a paragraph.
    QTest::newRow("nothing") << QList<Edit>{} << -1 << -1;
    QTest::newRow("within one paragraph") << QList<Edit>{{20, 21, QStringLiteral("Z")}} << 2 << 2;
    QTest::newRow("two places, the later first")
        << QList<Edit>{{300, 300, QStringLiteral("a")}, {20, 20, QStringLiteral("b")}} << 2 << 37;
    QTest::newRow("a break put in moves the later place on")
        << QList<Edit>{{300, 300, QStringLiteral("a")}, {20, 20, QStringLiteral("\n")}} << 2 << 38;
    QTest::newRow("paragraphs taken out: the one left in their place")
        << QList<Edit>{{20, 300, QString()}} << 2 << 2;
}

void TestMappedDocument::transactionsNestAndReportWhatTheyTouched()
{
    QFETCH(QList<Edit>, edits);
    QFETCH(int, first);
    QFETCH(int, last);
    QString text;
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral("line%1\r\n").arg(i, 2, 10, QChar(u'0'));
    Model m(text, false);
    QCOMPARE(m.doc.blockCount(), 81);
    m.mapped.beginEdit();
    for (const Edit &e : edits) {
        m.mapped.beginEdit();
        m.replace(e.start, e.end, e.text);
        QCOMPARE(m.mapped.endEdit(), std::nullopt);   // an inner one reports nothing
    }
    const std::optional<MappedDocument::Touched> touched = m.mapped.endEdit();
    if (first < 0) {
        QCOMPARE(touched, std::nullopt);
        return;
    }
    QVERIFY(touched);
    QCOMPARE(touched->first, first);
    QCOMPARE(touched->last, last);
}

int main(int argc, char **argv)
{
    // The document lays its paragraphs out with fonts: a GUI application,
    // no widget.
    QGuiApplication app(argc, argv);
    TestMappedDocument test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mappeddocument.moc"
