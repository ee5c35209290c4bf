#pragma once
#include "platform/files/TextFile.h"

#include <QString>

// The messages the file commands show when a file cannot be opened or
// saved: the file's name and the reason, in words a user knows.
namespace FileMessages {

enum class Command { Open, Save };

QString failure(Command command, const QString &path, TextFile::Error error);

// What the start did with saves an earlier run did not finish, one line a
// file; empty when there were none.
QString recovery(const TextFile::Recovery &recovery, const QString &folder);

// Why a file another start of the program handed over was not opened.
enum class NotTaken { Changed, DialogOpen };
QString notTaken(const QString &path, NotTaken why);

// The path as a message shows it: whole when it is short, else its start
// and its end joined by an ellipsis, on one line.
QString shortenedPath(const QString &path, qsizetype maxLength = 120);

} // namespace FileMessages
