// The editing control keeps its Text exactly: whatever is set comes back,
// and replacing selections gives what the same edits give on a plain string.
// Awkward characters are likely: lone CR and LF, CR LF, paragraph and line
// separators, lone surrogates, non-characters, NUL, form feed.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/RichTextBox.h"

namespace {
const char16_t alphabet[] = {u'a', u'\r', u'\n', u'\r', u'\n', 0x2029, 0x2028, 0xD83D, 0xDE00, 0xDC80,
                             0xFDD0, 0xFFFF, 0xFFFD, 0xFFFC, 0x240D, 0x00B6, 0, u'\f', u'\t', 0x3042};

RichTextBox &box()
{
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_richtextbox";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    Q_UNUSED(app);
    static RichTextBox *b = new RichTextBox;
    return *b;
}

// A position that does not fall between the CR and the LF of a line end:
// the control has no position there.
int notInsideLineEnd(const QString &s, int pos)
{
    if (pos > 0 && pos < s.size() && s[pos - 1] == u'\r' && s[pos] == u'\n')
        return pos - 1;
    return pos;
}
} // namespace

// Fonts are looked up once, before the first input, so that what font
// loading keeps for the whole run is not taken for a leak of one input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    box().setText(QStringLiteral("a\r\n\u3042"));
    box().grab();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RichTextBox &b = box();
    FuzzInput in(data, size);
    QString model = in.text(40, alphabet);
    b.setText(model);
    FUZZ_CHECK(b.Text() == model);
    FUZZ_CHECK(b.TextLength() == model.size());

    for (int step = 0; step < 6 && !in.atEnd(); ++step) {
        int start = notInsideLineEnd(model, in.byte() % (model.size() + 1));
        int end = notInsideLineEnd(model, qMin<int>(model.size(), start + in.byte() % 8));
        const QString piece = in.text(8, alphabet);
        b.select(start, end - start);
        FUZZ_CHECK(b.SelStart() == start);
        FUZZ_CHECK(b.SelText() == model.mid(start, end - start));
        b.setSelText(piece);
        model.replace(start, end - start, piece);
        FUZZ_CHECK(b.Text() == model);
        FUZZ_CHECK(b.TextLength() == model.size());
        FUZZ_CHECK(b.SelStart() == start + piece.size());
    }
    return 0;
}
