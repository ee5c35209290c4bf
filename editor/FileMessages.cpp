/*
 * Builds the Japanese texts that tell the user how opening, saving or recovering a file went. The
 * functions only compose strings and show nothing themselves; the caller puts the result in a
 * message. Paths and names pass through shortenedPath first, so a long or odd name can neither
 * swell a message nor break its lines.
 */
#include "editor/FileMessages.h"

namespace FileMessages {

namespace {

using TextFile::Error;

// The command changes the wording for NoPermission alone: reading for Open, writing for Save. The
// switch has no default, so a compiler that checks enum switches can point out a new Error value
// without a case; until it gets one, it ends in the general sentence at the bottom, as None and
// Other do.
QString reason(Command command, Error error)
{
    const bool open = command == Command::Open;
    switch (error) {
    case Error::None:
    case Error::Other:
        break;
    case Error::NotFound:
        return QStringLiteral("ファイルが見つかりません。");
    case Error::FolderNotFound:
        return QStringLiteral("保存先のフォルダが見つかりません。");
    case Error::PathThroughFile:
        return QStringLiteral("パスの途中にフォルダではなくファイルがあります。");
    case Error::NoPermission:
        return open ? QStringLiteral("読み取り権限がありません。") : QStringLiteral("書き込み権限がありません。");
    case Error::ReadOnlyPlace:
        return QStringLiteral("読み取り専用の場所です。");
    case Error::IsFolder:
        return QStringLiteral("ファイルではなくフォルダです。");
    case Error::NotRegularFile:
        return QStringLiteral("通常のファイルではありません（パイプやデバイスなど）。");
    case Error::LinkLoop:
        return QStringLiteral("シンボリックリンクが循環しています。");
    case Error::UnsafeLink:
        return QStringLiteral("共有フォルダにある他のユーザーのシンボリックリンクです。安全のため書き込みません。");
    case Error::NameTooLong:
        return QStringLiteral("ファイル名またはパスが長すぎます。");
    case Error::TooLarge:
        return QStringLiteral("ファイルが大きすぎます。");
    case Error::OutOfMemory:
        return QStringLiteral("メモリが不足しています。");
    case Error::ReadFailed:
        return QStringLiteral("読み取り中にエラーが発生しました。");
    case Error::DecodeFailed:
        return QStringLiteral("文字コードの変換に失敗しました。");
    case Error::DiskFull:
        return QStringLiteral("ディスクの容量が不足しています。");
    case Error::WriteFailed:
        return QStringLiteral("書き込み中にエラーが発生しました。");
    case Error::NoRecoveryCopy:
        return QStringLiteral("上書き前の控えを作れなかったため、書き込みませんでした。");
    }
    return QStringLiteral("予期しないエラーが発生しました。");
}

} // namespace

QString failure(Command command, const QString &path, Error error)
{
    const QString head = command == Command::Open ? QStringLiteral("ファイル「%1」を開けませんでした。")
                                                  : QStringLiteral("ファイル「%1」を保存できませんでした。");
    // The reason is appended after arg() has run. Were it filled in by a second arg(), a path that
    // itself contains "%1" would be taken for a place marker.
    return head.arg(shortenedPath(path)) + QLatin1Char('\n') + reason(command, error);
}

// Returns an empty string when there is nothing to report, so the caller can test for that.
QString recovery(const TextFile::Recovery &recovery, const QString &folder)
{
    QStringList lines;
    for (const QString &path : recovery.restored)
        lines.append(QStringLiteral("保存の途中で終わったファイル「%1」を、保存前の内容に戻しました。").arg(shortenedPath(path)));
    for (const QString &path : recovery.changedSince)
        lines.append(QStringLiteral("保存の途中で終わったファイル「%1」は、その後ほかのプログラムが書き換えているので、元に戻しませんでした。")
                         .arg(shortenedPath(path)));
    for (const QString &path : recovery.cannotTell)
        lines.append(QStringLiteral("保存の途中で終わったファイル「%1」は、復元用のコピーが古い形式で、保存の途中のままか、その後ほかのプログラムが書き換えたのかを確かめられないので、元に戻しませんでした。")
                         .arg(shortenedPath(path)));
    for (const QString &path : recovery.notRestored)
        lines.append(QStringLiteral("保存の途中で終わったファイル「%1」を元に戻せませんでした。").arg(shortenedPath(path)));
    // Added once for the three groups that were not put back, however many files they hold. Two
    // restored files and one that could not be restored give 2 + 1 + 1 = 4 lines; restored files
    // alone get no such line.
    if (!recovery.notRestored.isEmpty() || !recovery.changedSince.isEmpty() || !recovery.cannotTell.isEmpty())
        lines.append(QStringLiteral("保存前の内容は「%1」に残してあります。").arg(shortenedPath(folder)));
    if (!recovery.untrustedFolder.isEmpty())
        lines.append(QStringLiteral("復元用のフォルダ「%1」は、リンクであるか、自分のものでないか、ほかのユーザーも使えるため、読みませんでした。")
                         .arg(shortenedPath(recovery.untrustedFolder)));
    for (const QString &name : recovery.untrustedCopies)
        lines.append(QStringLiteral("復元用のフォルダの「%1」は、自分の保存が残したファイルではないため、使いませんでした。")
                         .arg(shortenedPath(name)));
    return lines.join(QLatin1Char('\n'));
}

QString notTaken(const QString &path, NotTaken why)
{
    // Both clauses end in a comma and run on into the sentence below. A new NotTaken value would
    // get the dialog wording unless it is given its own case.
    const QString reason = why == NotTaken::Changed
                               ? QStringLiteral("編集中の文書に保存していない変更があるため、")
                               : QStringLiteral("ダイアログが開いているため、");
    return reason + QStringLiteral("ファイル「%1」を開きませんでした。").arg(shortenedPath(path));
}

// Lengths count UTF-16 units. maxLength must be at least 2, so that the tail keeps at least one
// unit.
QString shortenedPath(const QString &path, qsizetype maxLength)
{
    QString flat = path;
    // A line break in a name would break the message's lines. The bytes of
    // a name that is not UTF-8 show as U+FFFD, as the file manager shows them.
    for (qsizetype i = 0; i < flat.size(); ++i) {
        // Each replacement is one unit for one, so the length stays the same; a CR LF shows as two
        // signs. A valid surrogate pair is stepped over whole.
        QChar &c = flat[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QChar(0x21B5);
        else if (c.isHighSurrogate() && i + 1 < flat.size() && flat.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            c = QChar(QChar::ReplacementCharacter);
    }
    if (flat.size() <= maxLength)
        return flat;
    // The end names the file: it gets the larger share.
    qsizetype head = maxLength / 3;
    // The 1 is the ellipsis: with 120, the head gets 40 and the tail 79, which makes 120 again.
    qsizetype tail = maxLength - head - 1;
    // Neither cut may split a surrogate pair. The loop above left no lone halves, so a high one at
    // the end of the head or a low one at the start of the tail has its partner in the dropped
    // middle and goes too. The result may then be one or two units shorter than maxLength.
    if (head > 0 && flat.at(head - 1).isHighSurrogate())
        --head;
    if (flat.at(flat.size() - tail).isLowSurrogate())
        --tail;
    return flat.left(head) + QChar(0x2026) + flat.right(tail);
}

} // namespace FileMessages
