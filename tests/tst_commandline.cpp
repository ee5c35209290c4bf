// What the command line asks for, and how the start-up makes the character
// type UTF-8 while keeping the rest of the caller's locale.
#include "app/CommandLine.h"
#include "app/Utf8Locale.h"

#include <QMap>
#include <QTest>

#include <clocale>

using EnvMap = QMap<QByteArray, QByteArray>;
using Changes = QMap<QByteArray, QByteArray>;   // "" value: unset

// Two table-driven tests: Qt Test pairs each slot with the one of the same name plus _data and
// runs it once for each row.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void localeChanges_data();
    void localeChanges();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("file");
    // A null QString compares equal to an empty one, so these rows do not tell a null file from an
    // empty one.
    const QString none;
    QTest::newRow("nothing") << QStringList() << int(CommandLine::Run) << none;
    QTest::newRow("a file") << QStringList{"index.html"} << int(CommandLine::Run) << "index.html";
    QTest::newRow("a file named -") << QStringList{"-"} << int(CommandLine::Run) << "-";
    // After "--" even a text that looks like an option is taken as the file name.
    QTest::newRow("a file after --") << QStringList{"--", "--help"} << int(CommandLine::Run) << "--help";
    QTest::newRow("help wins over a file") << QStringList{"a", "--help"} << int(CommandLine::Help) << none;
    QTest::newRow("-h") << QStringList{"-h"} << int(CommandLine::Help) << none;
    QTest::newRow("help wins over version") << QStringList{"--version", "-h"} << int(CommandLine::Help) << none;
    // Help and version are found wherever they stand, so the wrong option before --version does
    // not turn the result into an error.
    QTest::newRow("version wins over a wrong option") << QStringList{"-x", "--version"} << int(CommandLine::Version)
                                                      << none;
    QTest::newRow("unknown option") << QStringList{"--open", "a"} << int(CommandLine::Error) << none;
    QTest::newRow("two files") << QStringList{"a", "b"} << int(CommandLine::Error) << none;
    QTest::newRow("empty name") << QStringList{""} << int(CommandLine::Error) << none;
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, file);
    const CommandLine line = parseCommandLine(arguments);
    QCOMPARE(int(line.action), action);
    QCOMPARE(line.file, file);
    // An error text must be present exactly when the action is Error: a message left over with Run
    // fails here as much as an Error without one.
    QCOMPARE(line.error.isEmpty(), action != CommandLine::Error);
}

void TestCommandLine::localeChanges_data()
{
    QTest::addColumn<EnvMap>("env");
    QTest::addColumn<Changes>("changes");
    // Every category but the character type, as the changes name them.
    const QList<QByteArray> others{"LC_COLLATE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES", "LC_PAPER",
                                   "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};
    // Gives one value to all eleven categories in the list; LC_CTYPE is left to the caller.
    auto allOthers = [&](const QByteArray &value) {
        Changes c;
        for (const QByteArray &o : others)
            c.insert(o, value);
        return c;
    };
    QTest::newRow("no locale at all") << EnvMap() << Changes{{"LC_CTYPE", "C.UTF-8"}};
    QTest::newRow("LANG=C") << EnvMap{{"LANG", "C"}} << Changes{{"LC_CTYPE", "C.UTF-8"}};
    QTest::newRow("UTF-8 already") << EnvMap{{"LANG", "ja_JP.UTF-8"}} << Changes();
    // LC_CTYPE outranks LANG, so the character type is UTF-8 already although LANG is C.
    QTest::newRow("UTF-8 through LC_CTYPE") << EnvMap{{"LANG", "C"}, {"LC_CTYPE", "ja_JP.UTF-8"}} << Changes();
    // LANG itself stays as it is: overriding LC_CTYPE alone leaves messages in ja_JP.eucJP.
    QTest::newRow("EUC-JP kept for messages")
        << EnvMap{{"LANG", "ja_JP.eucJP"}} << Changes{{"LC_CTYPE", "C.UTF-8"}};
    // LC_ALL outranks every other variable, so LC_CTYPE has no effect until it is unset. Its value
    // is first copied to the other eleven, which makes thirteen changes in all.
    Changes fromAll = allOthers("ja_JP.eucJP");
    fromAll.insert("LC_CTYPE", "C.UTF-8");
    fromAll.insert("LC_ALL", "");
    QTest::newRow("LC_ALL spread over the others") << EnvMap{{"LC_ALL", "ja_JP.eucJP"}} << fromAll;
    // LANG is not changed here. Each category gets a value of its own, which outranks the name
    // that is not installed.
    Changes missing = allOthers("C");
    missing.insert("LC_CTYPE", "C.UTF-8");
    QTest::newRow("LANG names a missing locale") << EnvMap{{"LANG", "de_DE.UTF-8"}} << missing;
    // One missing category would fail the whole setlocale, UTF-8 or not.
    QTest::newRow("only messages missing") << EnvMap{{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "xx_XX"}}
                                           << Changes{{"LC_MESSAGES", "C"}, {"LC_CTYPE", "ja_JP.UTF-8"}};
}

void TestCommandLine::localeChanges()
{
    QFETCH(EnvMap, env);
    QFETCH(Changes, changes);
    // Installed here: C, POSIX and C.UTF-8 as on every Debian system, a
    // Japanese UTF-8 locale and a Japanese EUC one.
    const QMap<QByteArray, bool> installed{
        {"C", false}, {"POSIX", false}, {"C.UTF-8", true}, {"ja_JP.UTF-8", true}, {"ja_JP.eucJP", false}};
    // The probe answers from the row and the table above, so the result does not depend on the
    // locales or the environment of the machine that runs the test.
    Utf8Locale::Probe probe;
    probe.env = [&](const char *v) { return env.value(v); };
    // The category is ignored: a locale in the table counts as installed for all of them.
    probe.exists = [&](int, const QByteArray &name) { return installed.contains(name); };
    probe.isUtf8 = [&](const QByteArray &name) { return installed.value(name, false); };
    Changes got;
    for (const Utf8Locale::Change &c : Utf8Locale::changesFor(probe))
        got.insert(c.variable, c.value.value_or(QByteArray()));
    QCOMPARE(got, changes);

    // Applied to the environment, every category resolves to an installed
    // locale and the character type to a UTF-8 one.
    EnvMap after = env;
    for (auto it = got.cbegin(); it != got.cend(); ++it) {
        if (it.value().isEmpty())
            after.remove(it.key());
        else
            after.insert(it.key(), it.value());
    }
    // Looks a category up as setlocale does: LC_ALL, then the category's own variable, then LANG,
    // then C, with an empty value counting as unset. In the LC_ALL row, LC_ALL is gone by now, so
    // LC_CTYPE gives C.UTF-8 and LC_MESSAGES gives ja_JP.eucJP.
    auto resolve = [&](const char *cat) {
        for (const char *v : {"LC_ALL", cat, "LANG"})
            if (!after.value(v).isEmpty())
                return after.value(v);
        return QByteArray("C");
    };
    // The table's value says whether the locale is UTF-8, and a name that is not in it gives
    // false, so this one check covers both.
    QVERIFY(installed.value(resolve("LC_CTYPE")));
    QVERIFY(installed.contains(resolve("LC_MESSAGES")));
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
