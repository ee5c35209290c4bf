/*
 * Builds the text in UTF-16, line by line with four kinds of markup in turn, while estimating its
 * encoded size, and converts it to code page 932 once at the end.
 */
#include "support/JapaneseHtml.h"

#include "platform/files/Cp932.h"

#include <QRandomGenerator>

QByteArray japaneseHtml(qsizetype bytes, const QString &lineEnd)
{
    const QString kana = QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをんがぎぐげござじずぜぞだでどばびぶべぼぱぴぷぺぽアイウエオカキクケコサシスセソタチツテトナニヌネノ");
    const QString kanji = QStringLiteral("日本語文書作成編集保存読込表示設定検索置換画像背景色見出線連結字体大小太斜下線中央左右揃表題段落改行注釈");
    const QString punct = QStringLiteral("、。「」・ー！？（）");
    // The fixed seed makes equal arguments give equal text, so that runs can be compared.
    QRandomGenerator rng(932);
    QString text;
    text.reserve(bytes);
    qsizetype made = 0;
    int line = 0;
    // Whole lines are added, so the result can pass the wanted size by part of a line.
    while (made < bytes) {
        QString markup;
        switch (line++ % 4) {
        case 0: markup = QStringLiteral("<TABLE BORDER=\"1\" WIDTH=\"100%\"><TR><TD ALIGN=\"left\">"); break;
        case 1: markup = QStringLiteral("<P ALIGN=\"center\"><FONT COLOR=\"navy\" SIZE=\"3\">"); break;
        case 2: markup = QStringLiteral("<A HREF=\"http://example.jp/page.html\" TARGET=\"_top\">"); break;
        default: markup = QStringLiteral("<IMG SRC=\"images/pic.gif\" WIDTH=\"120\" HEIGHT=\"60\">"); break;
        }
        QString ja;
        for (int i = 0; i < 28; ++i) {
            // Characters 8, 17 and 26 of a line are punctuation; of the others about one in three
            // is kanji.
            const QString &pool = i % 9 == 8 ? punct : (rng.bounded(3) == 0 ? kanji : kana);
            ja.append(pool.at(rng.bounded(int(pool.size()))));
        }
        const QString l = markup + ja + QStringLiteral("</TD>") + lineEnd;
        text += l;
        made += l.size() + ja.size(); // Japanese characters take two bytes
    }
    return Cp932::encode(text);
}
