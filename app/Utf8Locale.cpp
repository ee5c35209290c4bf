/*
 * Works out which locale variables must change and applies them to the process. The decision reads
 * the environment and the installed locales only through the Probe callbacks, so it can run on
 * made-up data; apply() supplies the real ones. The changes are written to the environment first,
 * and setlocale then reads them back from there.
 */
#include "app/Utf8Locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

namespace Utf8Locale {

namespace {

struct Category
{
    const char *variable;
    int mask;
};

// Every category but the character type.
constexpr Category others[] = {
    {"LC_COLLATE", LC_COLLATE_MASK},   {"LC_MONETARY", LC_MONETARY_MASK},
    {"LC_NUMERIC", LC_NUMERIC_MASK},   {"LC_TIME", LC_TIME_MASK},
    {"LC_MESSAGES", LC_MESSAGES_MASK}, {"LC_PAPER", LC_PAPER_MASK},
    {"LC_NAME", LC_NAME_MASK},         {"LC_ADDRESS", LC_ADDRESS_MASK},
    {"LC_TELEPHONE", LC_TELEPHONE_MASK}, {"LC_MEASUREMENT", LC_MEASUREMENT_MASK},
    {"LC_IDENTIFICATION", LC_IDENTIFICATION_MASK},
};

// The locale setlocale(LC_ALL, "") takes for a category.
QByteArray resolve(const Probe &probe, const char *variable)
{
    // First non-empty value wins, so a variable set to "" falls through to the next one.
    for (const char *v : {"LC_ALL", variable, "LANG"}) {
        const QByteArray value = probe.env(v);
        if (!value.isEmpty())
            return value;
    }
    return QByteArrayLiteral("C");
}

} // namespace

std::vector<Change> changesFor(const Probe &probe)
{
    const QByteArray ctype = resolve(probe, "LC_CTYPE");
    const bool ctypeIsUtf8 = probe.isUtf8(ctype);
    bool anyMissing = false;
    for (const Category &c : others)
        anyMissing = anyMissing || !probe.exists(c.mask, resolve(probe, c.variable));
    // With nothing to repair, even a set LC_ALL stays in place.
    if (ctypeIsUtf8 && !anyMissing)
        return {};

    // LC_ALL would outrank the character type we set: its value moves to
    // each category instead.
    const bool hadAll = !probe.env("LC_ALL").isEmpty();
    std::vector<Change> changes;
    for (const Category &c : others) {
        const QByteArray name = resolve(probe, c.variable);
        const bool exists = probe.exists(c.mask, name);
        // With LC_ALL=ja_JP.eucJP installed, each of these categories gets ja_JP.eucJP, LC_CTYPE
        // gets C.UTF-8 and LC_ALL is unset. Without LC_ALL, a category is listed only if its
        // locale is missing.
        if (hadAll || !exists)
            changes.push_back({c.variable, exists ? name : QByteArrayLiteral("C")});
    }
    changes.push_back({"LC_CTYPE", ctypeIsUtf8 ? ctype : QByteArrayLiteral("C.UTF-8")});
    if (hadAll)
        changes.push_back({"LC_ALL", std::nullopt});
    return changes;
}

void apply()
{
    Probe probe;
    // getenv gives null for an unset variable, which QByteArray turns into an empty value, as
    // Probe::env requires.
    probe.env = [](const char *variable) { return QByteArray(std::getenv(variable)); };
    probe.exists = [](int mask, const QByteArray &name) {
        const locale_t l = ::newlocale(mask, name.constData(), locale_t(0));
        if (l)
            ::freelocale(l);
        return l != locale_t(0);
    };
    probe.isUtf8 = [](const QByteArray &name) {
        const locale_t l = ::newlocale(LC_CTYPE_MASK, name.constData(), locale_t(0));
        if (!l)
            return false;
        // The codeset string belongs to the locale object, so it is compared before the object is
        // freed.
        const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, l), "UTF-8") == 0;
        ::freelocale(l);
        return utf8;
    };
    // The whole list is computed before the first setenv, so no lookup sees a half-changed
    // environment.
    for (const Change &c : changesFor(probe)) {
        if (c.value)
            ::setenv(c.variable.constData(), c.value->constData(), 1);
        else
            ::unsetenv(c.variable.constData());
    }
    std::setlocale(LC_ALL, "");
}

} // namespace Utf8Locale
