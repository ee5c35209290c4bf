#pragma once
#include <QString>
#include <QStringList>

// What the command line asks for: `velloran [FILE]`, `--help`, `--version`.
struct CommandLine
{
    enum Action { Run, Help, Version, Error };
    Action action = Run;
    QString file;    // Run: the file to open, as given; empty for none
    QString error;   // Error: what is wrong, one line
};

// The arguments after the program's name. An argument is an option when it
// starts with "-" and is not "-" itself; after "--" every argument is a file.
// --help, then --version, win over anything else on the line.
CommandLine parseCommandLine(const QStringList &arguments);

QString helpText();
QString versionText();
