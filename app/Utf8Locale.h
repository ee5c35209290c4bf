#pragma once
#include <QByteArray>
#include <functional>
#include <optional>
#include <vector>

// The program's own texts (window captions as X tools read them, file names
// with Japanese characters) need a UTF-8 character type, whatever locale the
// caller set or failed to set. These give the process one, keeping every
// other category the user chose wherever that locale exists.
namespace Utf8Locale {

struct Change
{
    QByteArray variable;
    std::optional<QByteArray> value;   // nothing: unset it
};

struct Probe
{
    // The value of an environment variable; empty when unset.
    std::function<QByteArray(const char *variable)> env;
    // Whether the locale `name` exists for the category of `mask`.
    std::function<bool(int mask, const QByteArray &name)> exists;
    // Whether `name` exists as a character type locale with UTF-8 encoding.
    std::function<bool(const QByteArray &name)> isUtf8;
};

// What the environment must change so that setlocale(LC_ALL, "") succeeds
// with a UTF-8 character type: C.UTF-8 where the caller's is not UTF-8, and
// "C" for a category whose locale is missing (one missing locale fails the
// whole call). Nothing when it already does.
std::vector<Change> changesFor(const Probe &probe);

// Applies them to this process and sets its locale from the environment.
// Call first thing in main(), before any thread starts.
void apply();

} // namespace Utf8Locale
