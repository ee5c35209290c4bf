/*
 * Sorts the arguments in one pass into files, flags and the first unknown option, and only then
 * picks an action. Help and version can therefore win even when they stand after a bad option.
 * Nothing is printed here; the caller acts on the returned struct and prints the texts.
 */
#include "app/CommandLine.h"

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    bool help = false, version = false, optionsEnd = false;
    QStringList files;
    for (const QString &arg : arguments) {
        if (optionsEnd || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            files.append(arg);
        } else if (arg == QLatin1String("--")) {
            optionsEnd = true;
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            help = true;
        } else if (arg == QLatin1String("--version")) {
            version = true;
        } else if (line.error.isEmpty()) {
            // Guarded so that the first unknown option is the one reported: "-x -y" names -x.
            line.error = QStringLiteral("不明なオプションです: %1").arg(arg);
        }
    }
    if (help || version) {
        line.action = help ? CommandLine::Help : CommandLine::Version;
        // "-x --help" ends as Help with no leftover message.
        line.error.clear();
    } else if (!line.error.isEmpty()) {
        line.action = CommandLine::Error;
    } else if (files.size() > 1) {
        line.action = CommandLine::Error;
        line.error = QStringLiteral("開けるファイルは一つだけです: %1").arg(files.at(1));
    } else if (!files.isEmpty()) {
        // An empty argument counts as a file. It is refused because an empty line.file already
        // means that none was given.
        if (files.first().isEmpty()) {
            line.action = CommandLine::Error;
            line.error = QStringLiteral("ファイル名が空です");
        } else {
            line.file = files.first();
        }
    }
    return line;
}

QString helpText()
{
    return QStringLiteral(
        "使い方: velloran [ファイル]\n"
        "\n"
        "HTML のソースを手で書くためのエディタです。ファイルを指定すると、ウィンドウを\n"
        "開いてからそのファイルを読み込みます（コードページ 932）。\n"
        "すでに起動しているときは、そのウィンドウを前面に出します。そのウィンドウの文書が\n"
        "開いたとき・保存したとき・新規作成したときのままなら、ファイルはそこで開きます。\n"
        "\n"
        "  -h, --help     この説明を表示して終了します\n"
        "      --version  バージョンを表示して終了します\n");
}

QString versionText()
{
    return QStringLiteral("velloran " VELLORAN_VERSION "\n");
}
