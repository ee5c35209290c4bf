// Every key and every input-method commit does to the editing control what
// it does to a plain QPlainTextEdit holding the same text with each line a
// paragraph: the same text, caret, selection and undo steps, whatever the
// line ends and however the control holds the lines (soft breaks, joined
// lines). The plain editor has no kinds of line end; what the control is to
// make of them follows from the edits the plain editor reports: a line end
// outside them keeps its kind, and one written in is a CR LF, as Enter
// writes it (the one difference keys are meant to make; what the clipboard
// carries is tested in tst_richtextbox and tst_e2e_clipboard).
#include "platform/text/DocumentText.h"
#include "platform/text/RichTextBox.h"

#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// One thing the user does: a key, or an input method's event.
struct Action {
    // A Key action with a text is typed as that character, and one without is sent as its key
    // combination. For Commit and Preedit the text is the string committed or composed, and key
    // stays at its default. CancelPreedit uses neither.
    enum Kind { Key, Commit, Preedit, CancelPreedit };
    Kind kind = Key;
    QKeyCombination key;
    QString text;
};

Action key(QKeyCombination k)
{
    return {Action::Key, k, {}};
}
Action key(Qt::Key k)
{
    return key(QKeyCombination(k));
}
Action ctrl(Qt::Key k)
{
    return key(QKeyCombination(Qt::ControlModifier, k));
}
Action shift(Qt::Key k)
{
    return key(QKeyCombination(Qt::ShiftModifier, k));
}
Action commit(const QString &text)
{
    return {Action::Commit, {}, text};
}
Action preedit(const QString &text)
{
    return {Action::Preedit, {}, text};
}
Action cancelPreedit()
{
    return {Action::CancelPreedit, {}, {}};
}
Action typed(QChar ch)
{
    // For a Latin letter Qt's key code is the code of the capital, so 'q' gives Qt::Key_Q.
    // perform() goes by the text and not by this key; the key matters to isUndo() and isRedo(),
    // which see no modifier here and so take typed characters for neither.
    return {Action::Key, QKeyCombination(Qt::Key(ch.toUpper().unicode())), QString(ch)};
}

void perform(QWidget *w, const Action &a)
{
    switch (a.kind) {
    case Action::Key:
        // QTest works out the key and the event's text from the character itself. toLatin1() gives
        // 0 for a character outside Latin-1, so typed() is for Latin characters, and Japanese text
        // goes in by commit().
        if (!a.text.isEmpty())
            QTest::keyClick(w, a.text.front().toLatin1());
        else
            QTest::keyClick(w, a.key.key(), a.key.keyboardModifiers());
        break;
    case Action::Commit: {
        // An event with a commit string and no preedit: the string takes the place of the
        // selection and ends a composition in progress, as when the user accepts the input
        // method's text.
        QInputMethodEvent e;
        e.setCommitString(a.text);
        QCoreApplication::sendEvent(w, &e);
        break;
    }
    case Action::Preedit: {
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        // The attributes are those an input method sends while composing: one format over the
        // whole string, and a cursor at its end, where the length 1 makes it visible. The composed
        // string is shown by the layout but is not part of the document's text; the selection it
        // starts over is taken out at once.
        QInputMethodEvent e(a.text, {{QInputMethodEvent::TextFormat, 0, int(a.text.size()), underline},
                                     {QInputMethodEvent::Cursor, int(a.text.size()), 1, QVariant()}});
        QCoreApplication::sendEvent(w, &e);
        break;
    }
    case Action::CancelPreedit: {
        // With both strings empty the event takes away the composition on show and writes nothing.
        // A selection removed when the composition began stays removed.
        QInputMethodEvent e;
        QCoreApplication::sendEvent(w, &e);
        break;
    }
    }
}

bool isUndo(const Action &a)
{
    // Goes by the platform's own undo key, since that is what the plain editor answers to. The
    // rows press Ctrl+Z for it.
    return a.kind == Action::Key && QKeySequence(a.key).matches(QKeySequence::Undo) == QKeySequence::ExactMatch;
}
bool isRedo(const Action &a)
{
    if (a.kind != Action::Key)
        return false;
    // Both chords are compared one by one, because a standard key turned into a sequence stands
    // for just one of its bindings on a platform, and the rows press Ctrl+Shift+Z, which need not
    // be that one.
    const QKeySequence k(a.key);
    return k == QKeySequence(Qt::CTRL | Qt::Key_Y) || k == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
}

// A position of Text as a position of the plain editor, where a CR LF is one
// character.
int plainPosition(const QString &text, int pos)
{
    // Counts the CR LF pairs that lie wholly before pos and takes one off for each. In "ab\r\ncd"
    // position 4 gives 3, the start of "cd". Position 3, between CR and LF, finds no whole pair
    // and gives 3 as well, so a place inside a line end counts as the place after it.
    int crs = 0;
    for (int i = 0; i + 1 < pos; ++i)
        crs += text[i] == u'\r' && text[i + 1] == u'\n';
    return pos - crs;
}
int textPosition(const QString &text, int plainPos)
{
    // The way back from plainPosition(): walks plainPos characters and steps over a CR LF as one.
    // In "ab\r\ncd" place 3 passes 'a', 'b' and the pair, and gives 4. A CR or LF on its own
    // counts as one, and a place past the end gives the text's length.
    int pos = 0;
    for (int left = plainPos; left > 0 && pos < text.size(); --left)
        pos += text[pos] == u'\r' && pos + 1 < text.size() && text[pos + 1] == u'\n' ? 2 : 1;
    return pos;
}

QString plainOf(QString text)
{
    // Bare LFs stay as they are, so the result is what toPlainText() returns for the same lines,
    // and positions in it are those plainPosition() gives.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The plain editor, and Text as the control is to hold it: each edit the
// plain editor makes is made to Text too, each undo step the plain editor
// records is a step here.
class PlainModel : public QObject
{
public:
    // State 0 is the text before any step. It is needed as the place the last undo returns to, and
    // it is why the states are one more than the steps.
    explicit PlainModel(const QString &text)
        : m_text(text)
        , m_states{text}
    {
        // The text goes in before the signals are connected. Connected earlier, changed() would
        // take the loading for an edit and put the text into m_text a second time.
        m_edit.setPlainText(plainOf(text));
        m_mirror = m_edit.toPlainText();
        // Both connections are made by function pointer or lambda, so the class does without
        // Q_OBJECT. The first tells what was edited, the second whether the edit began a new undo
        // step; an edit merged into the step before it sends the first without the second.
        connect(m_edit.document(), &QTextDocument::contentsChange, this, &PlainModel::changed);
        connect(m_edit.document(), &QTextDocument::undoCommandAdded, this, [this] { ++m_stepsAdded; });
    }
    // For setting up the editor and reading its caret. Edits made through this reference and not
    // through act() are not recorded as states.
    QPlainTextEdit &edit() { return m_edit; }
    const QString &text() const { return m_text; }
    // Steps to undo, and steps in all (to redo as well).
    int steps() const { return m_index; }
    // Less one for state 0, which is no step. After three edits that are steps of their own and
    // one undo there are four states, so this gives 3 while steps() gives 2.
    int allSteps() const { return int(m_states.size()) - 1; }
    const QString &state(int k) const { return m_states[k]; }

    // Lets the plain editor do the action and then brings the record into line: an undo or redo
    // moves along the states, a new step adds one, and a merged edit rewrites the current one. A
    // key that changes no text, such as a caret move, leaves the states and what can be redone
    // alone.
    void act(const Action &a)
    {
        m_stepsAdded = 0;
        const bool undo = isUndo(a);
        const bool redo = isRedo(a);
        // While undoing or redoing, changed() must stand aside. It writes line ends as CR LF, so a
        // bare LF deleted and brought back by undo would come back as another kind. The recorded
        // state still has the right one.
        m_following = !undo && !redo;
        perform(&m_edit, a);
        // changed() leaves the mirror untouched during undo and redo, so it is read again here.
        // With an old mirror the next edit would be compared with a text the editor no longer
        // holds.
        m_mirror = m_edit.toPlainText();
        if (undo || redo) {
            // The bounds make an undo at state 0, or a redo at the last state, change nothing, as
            // in an editor whose history has run out.
            m_index = qBound(0, m_index + (undo ? -1 : 1), int(m_states.size()) - 1);
            m_text = m_states[m_index];
        } else if (m_stepsAdded > 0) {
            // A new step drops what could be redone. With states A, B, C and the index at B, an
            // edit to D cuts the list to A, B and appends D, and the index moves to D. However
            // many steps the signal told of during one action, one state is added.
            m_states.resize(m_index + 1);
            m_states.append(m_text);
            ++m_index;
        } else if (m_states[m_index] != m_text) {
            // Merged into the last step, as typing is; nothing is left to redo.
            m_states.resize(m_index + 1);
            m_states[m_index] = m_text;
        }
    }

private:
    // Carries one edit of the plain editor over to m_text. The two differ in nothing but their
    // line ends, so the place reported can be translated, and line ends outside the replaced
    // stretch keep their kind.
    void changed(int position, int removed, int added)
    {
        if (!m_following)
            return;
        // The old characters come from the mirror and the new ones from the editor, which has
        // already changed. mid() stops at the end of the text if the counts reach past it. The
        // mirror is brought up to date here, so that a second signal within the same action is
        // compared with the right text.
        const QString now = m_edit.toPlainText();
        const QString before = m_mirror.mid(position, removed);
        const QString after = now.mid(position, added);
        m_mirror = now;
        // The change told of may reach over text only formatted again.
        qsizetype same = 0;
        // Leaves out the characters that are the same at the front, so that a line end the editor
        // merely reported again is not rewritten as a CR LF.
        while (same < before.size() && same < after.size() && before[same] == after[same])
            ++same;
        qsizetype sameEnd = 0;
        // The equal end is counted only in what the equal front has left over. From "aa" to "aaa"
        // the front takes 2, nothing of the old text remains for the end, and one 'a' is inserted.
        // Without that bound the two would overlap and the lengths below would turn negative.
        while (sameEnd < before.size() - same && sameEnd < after.size() - same
               && before[before.size() - 1 - sameEnd] == after[after.size() - 1 - sameEnd])
            ++sameEnd;
        // Nothing but formatting or layout changed, as may happen while an input method composes.
        if (same == before.size() && same == after.size())
            return;
        // Both ends are looked up in m_text before it is altered. Deleting the line end of
        // "ab\r\ncd" is reported as one character at 2; the ends become 2 and 4, so CR and LF go
        // together.
        const int from = textPosition(m_text, position + int(same));
        const int to = textPosition(m_text, position + int(before.size() - sameEnd));
        m_text.replace(from, to - from,
                       after.mid(same, after.size() - same - sameEnd).replace(u'\n', QStringLiteral("\r\n")));
    }

    QPlainTextEdit m_edit;
    QString m_text;
    // The plain editor's text as it stood before the change now reported. The signal gives counts
    // but not the characters removed, and these are read from here.
    QString m_mirror;
    // Entry k is the text, with its line ends, after k steps. m_index is the entry now in the
    // editor, and the entries after it are the steps that can be redone.
    QList<QString> m_states;
    int m_index = 0;
    int m_stepsAdded = 0;
    bool m_following = true;
};

// Where two texts part, and a little of each from there.
QByteArray differenceOf(const QString &a, const QString &b)
{
    // Finds the first character that differs, or the end of the shorter text. The message shows 16
    // characters of each text from 4 before that place, with CR and LF spelled out, since the kind
    // of line end is often the whole difference.
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    const auto show = [i](const QString &t) {
        return t.mid(qMax<qsizetype>(0, i - 4), 16).replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n")).toUtf8();
    };
    return "at " + QByteArray::number(i) + " of " + QByteArray::number(a.size()) + "/" + QByteArray::number(b.size())
           + ": \"" + show(a) + "\" but \"" + show(b) + "\"";
}

QString xs(int n)
{
    return QString(n, u'x');
}

} // namespace

// Lets QTest carry a list of actions in a data column. The macro has to stand at global scope, so
// it comes after the unnamed namespace that holds Action.
Q_DECLARE_METATYPE(QList<Action>)

class TestKeysAsPlain : public QObject
{
    Q_OBJECT

private slots:
    void keysAsInAPlainEditor_data();
    void keysAsInAPlainEditor();
    void newTextStartsAfresh();
};

void TestKeysAsPlain::keysAsInAPlainEditor_data()
{
    QTest::addColumn<QString>("text");
    // Both places count in Text, where a CR LF is two characters. An anchor greater than the caret
    // makes a backward selection. Negative values are codes that the test turns into positions,
    // because the soft breaks are known only once the control holds the text.
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QList<Action>>("actions");

    // Long lines, cut by soft breaks; where the cuts fall is asked of the
    // control for each row.
    const QString words = QStringLiteral("<p>ab</p> ").repeated(130);   // 1300 characters
    // One word with no space in it, long enough to be cut, so that the soft break falls inside the
    // word. Rows that place the caret at -1 in it fail if it is not cut.
    const QString esses = QString(513, u's');
    const QString japanese = QString(600, QChar(0x65E5));
    const QString lf = QStringLiteral("\n\na\n\n\n\nbc\n\ndef\n\n\n\n");
    const QString joinedLf = QStringLiteral("ab cd\nef gh\nij kl\nmn");
    const QString joinedCrLf = QStringLiteral("ab cd\r\nef gh\r\nij kl\r\nmn");
    const Action undo = ctrl(Qt::Key_Z);
    // isUndo() and isRedo() must know the chords used here. One they missed would be taken by
    // PlainModel::act() for an edit, which would overwrite the current state instead of moving
    // along the states.
    const Action redo = key(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z));
    const Action selectWordRight = key(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Right));
    const Action selectWordLeft = key(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Left));
    const Action selectToEnd = key(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_End));

    // Return and Shift+Return at a soft break write a line end.
    QTest::newRow("return at a soft break") << words << -1 << -1 << QList<Action>{key(Qt::Key_Return)};
    QTest::newRow("shift+return at a soft break") << words << -1 << -1 << QList<Action>{shift(Qt::Key_Return)};
    // The place just before a soft break and the one just after it are two positions in the
    // control's document but one in Text. Here the caret comes to the break by a key and is not
    // set there, so it may stand on the other side of it than in the rows above.
    QTest::newRow("right to a soft break, return") << words << -6 << -6 << QList<Action>{key(Qt::Key_Right), key(Qt::Key_Return)};
    QTest::newRow("right to a soft break, shift+return") << words << -6 << -6 << QList<Action>{key(Qt::Key_Right), shift(Qt::Key_Return)};
    QTest::newRow("right to a soft break, return return") << words << -6 << -6 << QList<Action>{key(Qt::Key_Right), key(Qt::Key_Return), key(Qt::Key_Return)};
    // The start is three characters before the break, so three times Shift+Right brings the
    // selection's end exactly onto it.
    QTest::newRow("shift+right to a soft break, return") << words << -2 << -2 << QList<Action>{shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Right), key(Qt::Key_Return)};
    // At every soft break of a line of words and tags and of a Japanese line.
    for (const QString &line : {words, QString(1300, QChar(0x65E5))}) {
        // Asks for the cuts of the line itself, so the rows follow the cutting rule if it changes.
        // Each row starts one character before its cut, and the Right key takes the caret onto it.
        const QList<qsizetype> cuts = DocumentText::cutPoints(line);
        for (qsizetype k = 0; k < cuts.size(); ++k) {
            const QByteArray name = "right to soft break " + QByteArray::number(k) + " of " + (line == words ? "words" : "japanese");
            QTest::newRow((name + ", return").constData()) << line << int(cuts[k]) - 1 << int(cuts[k]) - 1
                                                           << QList<Action>{key(Qt::Key_Right), key(Qt::Key_Return)};
        }
    }
    // Row keys over a wrapped long line: its pieces share rows, the keys
    // move by the rows shown, as in one paragraph.
    QString markup;
    // The running number makes the links differ, so a caret that ends up in the wrong one shows in
    // the position as well as to the eye.
    for (int i = 0; markup.size() < 1600; ++i)
        markup += QStringLiteral("<a href=\"#n%1\">item %1</a> ").arg(i);
    QString kana;
    while (kana.size() < 1600)
        kana += QStringLiteral("日本語の文章、カタカナとｶﾀｶﾅ。");
    const QList<Action> downs(30, key(Qt::Key_Down));
    const QList<Action> ups(30, key(Qt::Key_Up));
    for (const auto &[name, line] : {std::pair{"markup", markup}, std::pair{"japanese", kana}}) {
        // A short line and then two long ones, so that the rows cross real line ends as well as
        // soft breaks. The first line is 11 characters and its CR LF two, so the long text starts
        // at 13; the caret at 20 is 7 characters into it, and the one at 43 is 30 in.
        const QString two = QStringLiteral("<p>head</p>\r\n") + line + QStringLiteral("\r\n") + line;
        QTest::addRow("%s: down over its rows", name) << two << 20 << 20 << downs;
        QTest::addRow("%s: up over its rows", name) << two << -5 << -5 << ups;
        QTest::addRow("%s: shift+down, shift+up", name)
            << two << 43 << 43
            << QList<Action>{shift(Qt::Key_Down), shift(Qt::Key_Down), shift(Qt::Key_Down), shift(Qt::Key_Down),
                             shift(Qt::Key_Down), shift(Qt::Key_Up)};
        // At the first soft break, three characters before it, three after it and one before it:
        // the places where the end of a piece could be mistaken for the end of a row.
        for (int at : {-1, -2, -3, -6}) {
            QTest::addRow("%s: end, home, down, up at %d", name, at)
                << two << at << at
                << QList<Action>{key(Qt::Key_End), key(Qt::Key_Home), key(Qt::Key_Down), key(Qt::Key_Up), key(Qt::Key_Up)};
            QTest::addRow("%s: shift+end, shift+home at %d", name, at)
                << two << at << at << QList<Action>{shift(Qt::Key_End), shift(Qt::Key_Home), shift(Qt::Key_Home)};
            // (After a narrow letter typed among kanji the column may fall
            // exactly between two of them, where Qt's choice depends on how
            // it split the paragraph into runs: left out for Japanese.)
            if (line == markup)
                QTest::addRow("%s: typed, down, up at %d", name, at)
                    << two << at << at << QList<Action>{typed(u'z'), key(Qt::Key_Down), key(Qt::Key_Up), key(Qt::Key_Up)};
        }
    }
    QTest::newRow("return return at a soft break") << words << -1 << -1
                                                   << QList<Action>{key(Qt::Key_Return), key(Qt::Key_Return)};
    // From three characters before the break up to the break, so the selection ends on it without
    // reaching over it. The next row starts on the break and goes three characters on.
    QTest::newRow("return over a selection up to a soft break") << words << -2 << -1 << QList<Action>{key(Qt::Key_Return)};
    QTest::newRow("return over a selection from a soft break") << words << -1 << -3 << QList<Action>{key(Qt::Key_Return)};

    QTest::newRow("return at a soft break, undo, redo") << words << -1 << -1
                                                        << QList<Action>{key(Qt::Key_Return), undo, redo};
    QTest::newRow("right to a soft break, return, undo, redo")
        << words << -6 << -6 << QList<Action>{key(Qt::Key_Right), key(Qt::Key_Return), undo, redo};

    // Word deletions take no line end behind the caret, and word moves and
    // deletions go on over a soft break inside a word.
    const QString afterLine = QStringLiteral("<p>head</p>\r\n");
    const int headLength = int(afterLine.size());
    // For the plain editor the 513 letters are one word, which a single key takes out. The control
    // holds them in more than one piece and must not stop at the cut, nor touch the line end
    // before the caret.
    QTest::newRow("ctrl+delete at a long word's start") << afterLine + esses << headLength << headLength
                                                        << QList<Action>{ctrl(Qt::Key_Delete)};
    QTest::newRow("ctrl+delete at a long japanese line's start")
        << afterLine + japanese << headLength << headLength << QList<Action>{ctrl(Qt::Key_Delete)};
    QTest::newRow("ctrl+backspace at a soft break in a word") << afterLine + esses << -1 << -1
                                                              << QList<Action>{ctrl(Qt::Key_Backspace)};
    QTest::newRow("ctrl+right over a soft break in a word") << afterLine + esses << headLength << headLength
                                                            << QList<Action>{ctrl(Qt::Key_Right)};
    QTest::newRow("ctrl+left over a soft break in a word") << afterLine + esses << -4 << -4
                                                           << QList<Action>{ctrl(Qt::Key_Left)};
    QTest::newRow("ctrl+shift+right over a soft break in a word")
        << afterLine + esses << headLength << headLength
        << QList<Action>{selectWordRight};
    QTest::newRow("ctrl+shift+left over a soft break in a word")
        << afterLine + japanese << -4 << -4
        << QList<Action>{selectWordLeft};
    QTest::newRow("ctrl+delete at a long word's start, undo, redo")
        << afterLine + esses << headLength << headLength << QList<Action>{ctrl(Qt::Key_Delete), undo, redo};
    QTest::newRow("ctrl+backspace at a soft break in a word, undo, redo")
        << afterLine + esses << -1 << -1 << QList<Action>{ctrl(Qt::Key_Backspace), undo, redo};
    QTest::newRow("ctrl+right, ctrl+right over words and soft breaks")
        << words << 0 << 0 << QList<Action>(60, ctrl(Qt::Key_Right));
    QTest::newRow("ctrl+left, ctrl+left over words and soft breaks")
        << words << -5 << -5 << QList<Action>(60, ctrl(Qt::Key_Left));
    QTest::newRow("ctrl+delete before a soft break in a word") << afterLine + esses << headLength + 5 << headLength + 5
                                                               << QList<Action>{ctrl(Qt::Key_Delete)};

    // Undo steps do not depend on the kind of line ends.
    QTest::newRow("bare lf: typed over lines") << lf << 0 << 0
                                               << QList<Action>{key(Qt::Key_Down),
                                                                selectToEnd,
                                                                typed(u'x'), typed(u'y'), undo};
    // The first Delete takes a letter and the test then compares the undo steps too: two deletions
    // in a row have to count as the plain editor counts them, though the line end near them is a
    // bare LF.
    QTest::newRow("bare lf: delete, delete at a paragraph's start")
        << QStringLiteral("abc\nd") << 0 << 0 << QList<Action>{key(Qt::Key_Delete), key(Qt::Key_Delete)};
    QTest::newRow("bare lf: committed over lines") << lf << 0 << 0
                                                   << QList<Action>{key(Qt::Key_Down),
                                                                    selectToEnd,
                                                                    commit(QStringLiteral("x")), commit(QStringLiteral("y")), undo};
    QTest::newRow("bare lf: delete, delete, undo at the start") << lf << 0 << 0
                                                               << QList<Action>{key(Qt::Key_Delete), key(Qt::Key_Delete), undo};
    // Position 3 is the end of the line that holds "a", so the two keys take out two bare LFs and
    // no letters.
    QTest::newRow("bare lf: delete, delete, undo after a line") << lf << 3 << 3
                                                               << QList<Action>{key(Qt::Key_Delete), key(Qt::Key_Delete), undo};
    QTest::newRow("mixed: delete, delete, undo at the start") << QStringLiteral("abc\nd\r\nef") << 0 << 0
                                                               << QList<Action>{key(Qt::Key_Delete), key(Qt::Key_Delete), undo};
    // Position 4 is the start of "def", just after a bare LF and with a CR LF further on, so both
    // kinds of line end stand in the text while the step is undone.
    QTest::newRow("mixed: delete, delete, undo at a line's start") << QStringLiteral("abc\ndef\r\nef") << 4 << 4
                                                               << QList<Action>{key(Qt::Key_Delete), key(Qt::Key_Delete), undo};
    QTest::newRow("backspace, backspace at a soft break, undo, redo")
        << words << -1 << -1 << QList<Action>{key(Qt::Key_Backspace), key(Qt::Key_Backspace), undo, redo};
    QTest::newRow("delete, delete at a soft break, undo, redo")
        << words << -1 << -1 << QList<Action>{key(Qt::Key_Delete), key(Qt::Key_Delete), undo, redo};
    // Deletions in a row are one step where the characters they take out
    // were written one after the other, whatever soft breaks or parted
    // lines lie between them in the document.
    QTest::newRow("backspace, delete at a soft break, undo, redo")
        << QString(1620, u's') << -1 << -1 << QList<Action>{key(Qt::Key_Backspace), key(Qt::Key_Delete), undo, redo};
    QTest::newRow("delete, backspace at a soft break, undo, redo")
        << words << -1 << -1 << QList<Action>{key(Qt::Key_Delete), key(Qt::Key_Backspace), undo, redo};
    QTest::newRow("backspaces over what was typed around parted lines")
        << QStringLiteral("\r\n") << 0 << 0
        << QList<Action>{typed(u'a'), ctrl(Qt::Key_Delete), typed(u'<'), key(Qt::Key_Backspace), key(Qt::Key_Backspace), undo};
    // The three letters bring the line from 510 to 513 characters, the length at which the rows
    // over a long word count on a cut. The backspaces then take it back below that, and the
    // joining and cutting must not show as steps.
    QTest::newRow("backspaces over what was typed around a cut")
        << QString(510, QChar(0x672C)) << -5 << -5
        << QList<Action>{typed(u'a'), typed(u'b'), typed(u'c'), key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Backspace), undo, redo};
    QTest::newRow("delete, left, delete, delete in a cut line")
        << words << -1 << -1 << QList<Action>{key(Qt::Key_Delete), key(Qt::Key_Left), key(Qt::Key_Delete), key(Qt::Key_Delete), undo};
    // At the end of the text Ctrl+Delete finds nothing to take out. The backspace after it is
    // still compared with the plain editor's steps, so a key without effect must leave the run of
    // deletions as the plain editor leaves it.
    QTest::newRow("backspaces at the end of a cut line around a ctrl+delete that takes nothing")
        << QString(1550, u's') << -5 << -5
        << QList<Action>{key(Qt::Key_Backspace), key(Qt::Key_Backspace), ctrl(Qt::Key_Delete), key(Qt::Key_Backspace), undo};
    // Three characters are committed and two taken out, which leaves one. The composition then
    // comes and goes without entering the text, and the last Backspace takes out the remaining
    // character before the undo.
    QTest::newRow("backspaces around a preedit cancelled")
        << QString() << 0 << 0
        << QList<Action>{commit(QStringLiteral("日本語")), key(Qt::Key_Backspace), key(Qt::Key_Backspace),
                         preedit(QStringLiteral("にほんご")), cancelPreedit(), key(Qt::Key_Backspace), undo};
    // ... and not where they were not.
    QTest::newRow("delete, left, left, delete, delete, delete in a cut line")
        << words << -1 << -1
        << QList<Action>{key(Qt::Key_Delete), key(Qt::Key_Left), key(Qt::Key_Left), key(Qt::Key_Delete),
                         key(Qt::Key_Delete), key(Qt::Key_Delete), undo};
    QTest::newRow("backspaces over what was typed where other text was typed and taken out")
        << QString() << 0 << 0
        << QList<Action>{typed(u'a'), commit(QStringLiteral("。")), key(Qt::Key_Backspace), typed(u'<'),
                         key(Qt::Key_Backspace), key(Qt::Key_Backspace), undo};
    // The 'a' that undo brings back stands before characters of the original text. The two Deletes
    // take out that 'a' and then a '<' which was not written together with it.
    QTest::newRow("deletes over what was typed, taken out and brought back by undo")
        << words << 0 << 0
        << QList<Action>{typed(u'a'), key(Qt::Key_Backspace), undo, key(Qt::Key_Home), key(Qt::Key_Delete), key(Qt::Key_Delete), undo};
    QTest::newRow("deletes over what was typed in a row before other text")
        << QStringLiteral("\r\n") << 0 << 0
        << QList<Action>{key(Qt::Key_Return), commit(QStringLiteral("。")), key(Qt::Key_PageUp), typed(u'a'),
                         ctrl(Qt::Key_Delete), typed(u'b'), key(Qt::Key_Return), key(Qt::Key_PageUp), key(Qt::Key_Delete),
                         key(Qt::Key_Delete), undo};
    QTest::newRow("return at a soft break, backspace over it, backspace, delete")
        << QString(1550, u's') + QStringLiteral("\n") << -1 << -1
        << QList<Action>{key(Qt::Key_Return), key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Delete), undo};
    QTest::newRow("typed over a word, undo, typed, backspaces")
        << words << 0 << 0
        << QList<Action>{selectWordRight, typed(u'<'), undo, typed(u'<'), key(Qt::Key_Backspace), key(Qt::Key_Backspace), undo};
    QTest::newRow("backspace over a selection after typing, undo, backspaces")
        << QString(1550, u's') << 0 << 0
        << QList<Action>{typed(u' '), shift(Qt::Key_Right), key(Qt::Key_Backspace), undo, key(Qt::Key_Backspace),
                         key(Qt::Key_Backspace), undo};
    QTest::newRow("typed at the end of a text, backspaces")
        << QString(1550, u's') << -5 << -5
        << QList<Action>{typed(u'a'), key(Qt::Key_Backspace), key(Qt::Key_Backspace), undo};
    QTest::newRow("typed at the end of a text of lines, backspaces")
        << QStringLiteral("ab\ncd") << 5 << 5
        << QList<Action>{typed(u'a'), key(Qt::Key_Backspace), key(Qt::Key_Backspace), undo};
    QTest::newRow("typed at a soft break, backspace, backspace")
        << words << -1 << -1 << QList<Action>{typed(u'q'), key(Qt::Key_Backspace), key(Qt::Key_Backspace), undo};
    QTest::newRow("crlf: delete, delete at a paragraph's start")
        << QStringLiteral("abc\r\nd") << 0 << 0 << QList<Action>{key(Qt::Key_Delete), key(Qt::Key_Delete)};
    QTest::newRow("ctrl+delete at the end after soft breaks")
        << esses + esses << -5 << -5 << QList<Action>{typed(u'a'), ctrl(Qt::Key_Delete), undo};
    // This text has no soft break, but the code -5, the end of the text, is answered before the
    // breaks are looked for, so it can be used here.
    QTest::newRow("ctrl+delete at the end of joined lines")
        << joinedCrLf << -5 << -5 << QList<Action>{typed(u'a'), ctrl(Qt::Key_Delete), undo};
    QTest::newRow("ctrl+delete at the end of bare-lf joined lines")
        << joinedLf << -5 << -5 << QList<Action>{typed(u'a'), ctrl(Qt::Key_Delete), undo};

    // The caret.
    QTest::newRow("bare lf joined: ctrl+backspace at a line's start, up")
        << joinedLf << 12 << 12 << QList<Action>{ctrl(Qt::Key_Backspace), key(Qt::Key_Up)};
    // The same place as in the row before: the start of "ij kl" is 12 with bare LFs and 14 here,
    // since the two line ends before it are one character longer each.
    QTest::newRow("crlf joined: ctrl+backspace at a line's start, up")
        << joinedCrLf << 14 << 14 << QList<Action>{ctrl(Qt::Key_Backspace), key(Qt::Key_Up)};
    // Position 6 is the empty line just before "bc". In the next row, 7 lies between the 'e' and
    // the 'f' of "ef".
    QTest::newRow("bare lf: ctrl+delete, undo, redo") << lf << 6 << 6 << QList<Action>{ctrl(Qt::Key_Delete), undo, redo};
    QTest::newRow("bare lf: ctrl+delete in a word, undo, redo") << joinedLf << 7 << 7
                                                                << QList<Action>{ctrl(Qt::Key_Delete), undo, redo};
    QTest::newRow("bare lf: ctrl+backspace at a line's start, undo, redo")
        << joinedLf << 12 << 12 << QList<Action>{ctrl(Qt::Key_Backspace), undo, redo};
    // Position 5 is the end of "ab cd", so Delete takes out the bare LF, and undo has to bring
    // back an LF and not a CR LF.
    QTest::newRow("bare lf: delete at a line's end, undo, redo") << joinedLf << 5 << 5
                                                                 << QList<Action>{key(Qt::Key_Delete), undo, redo};
    // The selection from 3 to 9 is "cd", the line end and "ef " with its space. Typing over it
    // gives "ab zgh" as the first line.
    QTest::newRow("bare lf: typed over lines, undo, redo") << joinedLf << 3 << 9 << QList<Action>{typed(u'z'), undo, redo};

    // The input method over a selection from a line's start.
    QStringList numbered;
    for (int i = 0; i < 20; ++i)
        numbered << QStringLiteral("<p>m%1</p>").arg(i, 2, 10, QLatin1Char('0'));
    QString mixed;
    for (int i = 0; i < 20; ++i)
        mixed += numbered[i] + (i == 19 ? QString() : (i == 3 || i == 7 || i == 11) ? QStringLiteral("\n") : QStringLiteral("\r\n"));
    const int line3 = int(mixed.indexOf(QStringLiteral("<p>m03")));
    const int line4 = int(mixed.indexOf(QStringLiteral("<p>m04")));
    const QString nihongo = QStringLiteral("日本語");
    QTest::newRow("commit over a line and its bare lf") << mixed << line3 << line3
                                                        << QList<Action>{shift(Qt::Key_Down), commit(nihongo)};
    QTest::newRow("commit over lines and a bare lf") << mixed << line4 << line3 << QList<Action>{commit(nihongo)};
    // The composition takes out the selected line as it starts. Cancelling it writes nothing, so
    // the line and its bare LF stay gone.
    QTest::newRow("preedit over a line and its bare lf")
        << mixed << line3 << line4 << QList<Action>{preedit(QStringLiteral("にほんご")), cancelPreedit()};
    QTest::newRow("typed over a line and its bare lf") << mixed << line3 << line4 << QList<Action>{typed(u'z')};
    QTest::newRow("commit over a soft break") << afterLine + xs(2200) << headLength << headLength + 800
                                              << QList<Action>{commit(nihongo)};
    QTest::newRow("preedit over a soft break") << afterLine + xs(2200) << headLength << headLength + 800
                                               << QList<Action>{preedit(QStringLiteral("にほんご")), cancelPreedit()};
    // The selection from 6 to 14 is "ef gh", a bare LF and "ij", so the commit leaves the space
    // and "kl" after it on the same line.
    QTest::newRow("commit over joined lines") << joinedLf << 6 << 14 << QList<Action>{commit(nihongo)};

    // Undo and redo leave the caret where the plain editor's do.
    QTest::newRow("commit over a line and its bare lf, undo, redo") << mixed << line3 << line4
                                                                    << QList<Action>{commit(nihongo), undo, redo};
    QTest::newRow("commit over lines backwards, undo, redo") << mixed << line4 << line3
                                                             << QList<Action>{commit(nihongo), undo, redo};
    QTest::newRow("commit over a soft break, undo, redo") << afterLine + xs(2200) << headLength << headLength + 800
                                                          << QList<Action>{commit(nihongo), undo, redo};
    QTest::newRow("typed over a line and its bare lf, undo, redo") << mixed << line3 << line4
                                                                   << QList<Action>{typed(u'z'), undo, redo};
    QTest::newRow("typed over lines backwards, undo, redo") << mixed << line4 << line3
                                                            << QList<Action>{typed(u'z'), undo, redo};
    QTest::newRow("delete over a soft break, undo, redo") << words << -2 << -3
                                                          << QList<Action>{key(Qt::Key_Delete), undo, redo};
    QTest::newRow("backspace over a soft break backwards, undo, redo")
        << words << -3 << -2 << QList<Action>{key(Qt::Key_Backspace), undo, redo};
    // Five characters are left at either end, "<p>ab" and "</p> ", so 1290 of the 1300 go in one
    // step, with the soft breaks among them, and undo must bring them back as one.
    QTest::newRow("delete over soft breaks, undo, redo") << words << 5 << int(words.size()) - 5
                                                         << QList<Action>{key(Qt::Key_Delete), undo, redo};
    QTest::newRow("delete over a whole piece, undo, redo")
        << afterLine + esses << headLength << headLength + 400 << QList<Action>{key(Qt::Key_Delete), undo, redo};
    QTest::newRow("return over a soft break, undo, redo") << words << -2 << -3
                                                          << QList<Action>{key(Qt::Key_Return), undo, redo};
    QTest::newRow("bare lf: return in joined lines, undo, redo") << joinedLf << 4 << 4
                                                                 << QList<Action>{key(Qt::Key_Return), undo, redo};
    QTest::newRow("delete, delete over a line end, undo, redo")
        << mixed << line4 - 2 << line4 - 2 << QList<Action>{key(Qt::Key_Delete), key(Qt::Key_Delete), undo, redo};
    QTest::newRow("a word in a cut line typed over, undo, redo") << afterLine + esses << headLength + 100 << headLength + 100
                                                                 << QList<Action>{selectWordRight, typed(u'q'), undo, redo};
    QTest::newRow("commit, commit at a soft break, undo, redo")
        << afterLine + japanese << -1 << -1 << QList<Action>{commit(nihongo), commit(nihongo), undo, redo};
    QTest::newRow("typing at the end of a piece, undo, redo")
        << words << -6 << -6 << QList<Action>{key(Qt::Key_Right), typed(u'q'), typed(u'r'), undo, redo};

    // Joins and cuts an edit makes come before the key's own edit, or the
    // step ends at the caret: typing after it joins it, and undo and redo
    // leave the caret where the plain editor's do.
    const QString longJapanese = QString(1640, QChar(0x672C));
    QTest::newRow("typed over soft breaks, undo, redo")
        << longJapanese << 0 << 1000 << QList<Action>{typed(u'a'), undo, redo};
    QTest::newRow("typed over soft breaks, typing on, undo")
        << longJapanese << 0 << int(longJapanese.size()) << QList<Action>{typed(u'a'), typed(u'b'), typed(u'c'), undo};
    // Four letters typed before 510 characters make 514, so the line grows past the length at
    // which it is cut between two letters of one run of typing. That must not break the run into
    // more steps than the plain editor has.
    QTest::newRow("typing on past the cut bound, undo")
        << QString(510, QChar(0x672C)) << 0 << 0 << QList<Action>{typed(u'a'), typed(u'b'), typed(u'c'), typed(u'd'), undo};
    QTest::newRow("typing on after undoing a ctrl+backspace that parted lines")
        << QStringLiteral("\r\n") << 0 << 0 << QList<Action>{typed(u'a'), ctrl(Qt::Key_Backspace), undo, typed(u'b'), undo, redo};
    QTest::newRow("typing on after undoing a line end typed after it")
        << QString(2040, QChar(0x672C)) << 0 << 0 << QList<Action>{typed(u'a'), key(Qt::Key_Return), undo, typed(u'b'), undo, redo};
    QTest::newRow("committed past the cut bound, typing on, undo, redo")
        << QString(510, QChar(0x672C)) << 0 << 0 << QList<Action>{commit(nihongo), typed(u'a'), undo, redo};
    // The selection goes when the composition starts and the text arrives with the commit, so two
    // undos and two redos are pressed to go over both, with the caret compared after each.
    QTest::newRow("preedit over soft breaks, commit, undo, redo")
        << longJapanese << 0 << 1000
        << QList<Action>{preedit(QStringLiteral("にほんご")), commit(QStringLiteral("漢字かな")), undo, undo, redo, redo};
    QTest::newRow("ctrl+delete from a soft break to the end, undo, redo")
        << QString(1620, QChar(0x672C)) << -1 << -1 << QList<Action>{ctrl(Qt::Key_Delete), undo, redo};
    QTest::newRow("delete over a line end into a cut line, undo")
        << QStringLiteral("\n") + QString(1270, u's') << 0 << 0
        << QList<Action>{key(Qt::Key_Return), selectWordRight, ctrl(Qt::Key_Delete), undo, redo};
    // The 377 letters before the caret are one word, so the first key leaves 353 of the 730. The
    // second finds the caret at the start of the text and nothing before it.
    QTest::newRow("ctrl+backspace over a whole piece, ctrl+backspace")
        << QString(730, u's') << 377 << 377 << QList<Action>{ctrl(Qt::Key_Backspace), ctrl(Qt::Key_Backspace)};
    QTest::newRow("ctrl+backspace over a whole piece, return")
        << QStringLiteral("\r\n") + QString(2740, u's') << -6 << -6
        << QList<Action>{key(Qt::Key_Right), ctrl(Qt::Key_Backspace), shift(Qt::Key_Return)};
}

// Puts the same text and selection into the control and the plain editor, does each action in both
// and compares them after it. Then it undoes all the steps and redoes them, to compare the two
// histories. The text expected comes from PlainModel, the caret from the plain editor itself.
void TestKeysAsPlain::keysAsInAPlainEditor()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QList<Action>, actions);

    RichTextBox box;
    PlainModel plain(text);
    QPlainTextEdit &edit = plain.edit();
    // The two must have the same size and be shown. Up, Down, Home and End go by the rows on the
    // screen, and these depend on the width.
    for (QPlainTextEdit *w : {static_cast<QPlainTextEdit *>(&box), &edit}) {
        w->resize(600, 400);
        w->show();
    }
    box.setText(text);
    // Rows wrap as the control wraps them, in its unshaped font, once both
    // have their scroll bars.
    edit.setWordWrapMode(box.wordWrapMode());
    edit.document()->setDefaultFont(box.document()->defaultFont());
    QCoreApplication::processEvents();
    // Negative places count soft breaks from the start: -1 at the first
    // one, -2 and -3 a few characters before and after it, -6 one before;
    // -4 just after the last, -5 at the end of the text.
    const auto place = [&](int p) {
        if (p >= 0)
            return p;
        // Answered before the soft breaks are collected, so that texts without any can use it.
        if (p == -5)
            return int(text.size());
        QList<int> cuts;
        // A block start that has the same position in Text as the place just before it follows a
        // soft break, since that break is no character of Text. A real line end would move the
        // position on by one or two. The first block has nothing before it and is passed over.
        for (QTextBlock b = box.document()->begin().next(); b.isValid(); b = b.next()) {
            const int at = box.toTextPosition(b.position());
            if (box.toTextPosition(b.position() - 1) == at)
                cuts << at;
        }
        // A text without a soft break, asked for a place at one, gives -1, and the check below
        // then fails the row. Otherwise the row would pass without testing what its name says.
        if (cuts.isEmpty())
            return -1;
        // With breaks at 500 and 1000, -1 gives 500, -2 gives 497, -3 gives 503 and -6 gives 499.
        // Any other negative value, which in the rows is -4, gives 1002.
        return p == -1 ? cuts.first() : p == -2 ? cuts.first() - 3 : p == -3 ? cuts.first() + 3 : p == -6 ? cuts.first() - 1 : cuts.last() + 2;
    };
    anchor = place(anchor);
    caret = place(caret);
    QVERIFY2(anchor >= 0 && caret >= 0, "the text has a soft break");
    // The anchor is set first and the caret then moved with the anchor kept, so a selection can
    // run either way. The positions are translated, because soft breaks take up places in the
    // control's document and not in Text.
    QTextCursor b = box.textCursor();
    b.setPosition(box.toDocumentPosition(anchor));
    b.setPosition(box.toDocumentPosition(caret), QTextCursor::KeepAnchor);
    box.setTextCursor(b);
    QTextCursor c = edit.textCursor();
    c.setPosition(plainPosition(text, anchor));
    c.setPosition(plainPosition(text, caret), QTextCursor::KeepAnchor);
    edit.setTextCursor(c);

    // The caret and selection of both, in the plain editor's terms.
    const auto same = [&](const QByteArray &when, const QString &expected, bool caretToo) {
        // A failed check in here returns from the lambda alone, not from the test. The callers
        // therefore ask currentTestFailed() after each call.
        const QString t = box.Text();
        QVERIFY2(t == expected, (when + ": text " + differenceOf(t, expected)).constData());
        // The text expected is the model's own, so this holds the model against the plain editor
        // as well. If it fails after the check above has passed, it is PlainModel that went wrong.
        QVERIFY2(plainOf(t) == edit.toPlainText(), (when + ": text of the plain editor").constData());
        if (!caretToo)
            return;
        const int boxCaret = plainPosition(t, box.caretPosition());
        // The control tells where the selection starts, how long it is and where the caret is; the
        // anchor is the end without the caret. With start 3 and length 4, a caret at 3 gives
        // anchor 7 and a caret at 7 gives anchor 3. Without a selection both are the caret.
        const int boxAnchor = plainPosition(t, box.caretPosition() == box.SelStart() ? box.SelStart() + box.SelLength()
                                                                                       : box.SelStart());
        const QByteArray where = when + ": caret " + QByteArray::number(boxCaret) + " anchor "
                                 + QByteArray::number(boxAnchor) + ", plain " + QByteArray::number(edit.textCursor().position())
                                 + " " + QByteArray::number(edit.textCursor().anchor());
        QVERIFY2(boxCaret == edit.textCursor().position(), where.constData());
        QVERIFY2(boxAnchor == edit.textCursor().anchor(), where.constData());
    };
    for (qsizetype i = 0; i < actions.size(); ++i) {
        perform(&box, actions[i]);
        plain.act(actions[i]);
        same("after action " + QByteArray::number(i), plain.text(), true);
        // Stops at the first difference, since the actions after it would start from unlike texts
        // and report nothing of use.
        if (QTest::currentTestFailed())
            return;
    }
    // The same steps to undo, and to redo. (Where the caret goes then is
    // checked where a row presses the keys.)
    const int steps = plain.steps();
    // These undos go to the editor directly and not through act(), so the model's index stays
    // where it was and its text() can no longer be relied on. The texts compared come from the
    // recorded states. If the control has fewer steps, its text falls behind a state here.
    for (int k = steps; k > 0; --k) {
        box.undo();
        edit.undo();
        same("undo to step " + QByteArray::number(k - 1), plain.state(k - 1), false);
        if (QTest::currentTestFailed())
            return;
    }
    // Having more steps than the plain editor would not show in the loop if the extra ones lie at
    // the bottom of the history, so it is checked that nothing is left.
    QVERIFY2(!box.document()->isUndoAvailable(), "no more steps to undo than the plain editor");
    // Goes on to the last state, not just to where the actions ended. With three steps of which
    // the row undid one, the loop above undoes two and this one redoes three.
    for (int k = 1; k <= plain.allSteps(); ++k) {
        box.redo();
        edit.redo();
        same("redo to step " + QByteArray::number(k), plain.state(k), false);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestKeysAsPlain::newTextStartsAfresh()
{
    // Deletions made in the text before go on in none set after it, though
    // the history and the document have as many entries and characters.
    RichTextBox box;
    // The two backspaces from position 3 take out 'c' and 'b'. They are one run of deletions,
    // which the control must forget when the next text is set.
    box.setText(QStringLiteral("abcdef"));
    box.setSelStart(3);
    QTest::keyClick(&box, Qt::Key_Backspace);
    QTest::keyClick(&box, Qt::Key_Backspace);
    // Setting a text puts the caret at its start: the 'q' goes before the 'x', and Delete then
    // takes out the 'x', which leaves "qyz".
    box.setText(QStringLiteral("xyz"));
    QTest::keyClick(&box, 'q');
    QTest::keyClick(&box, Qt::Key_Delete);
    QCOMPARE(box.Text(), QStringLiteral("qyz"));
    // One undo brings back the 'x' and leaves the 'q', so the deletion is a step of its own,
    // joined neither to the typing before it nor to the deletions in the old text.
    box.undo();
    QCOMPARE(box.Text(), QStringLiteral("qxyz"));
}

QTEST_MAIN(TestKeysAsPlain)
#include "tst_keysasplain.moc"
