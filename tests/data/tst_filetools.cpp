// Command-line words, starting programs and path forms.
#include "data/filetools.h"
#include "data/globals.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace rln;

class TestFileTools : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before each test function, so every case starts from the state
    // test::resetState sets up rather than from what the previous case left behind.
    void init() { test::resetState(); }

    void words()
    {
        // Each result starts with an empty element, so the words themselves begin at index 1. An
        // empty command line yields just that element.
        QCOMPARE(get_command_args(10, QString()), QStringList{QString()});
        // Runs of blanks and tabs split words, and leading or trailing blanks add no empty words.
        QCOMPARE(get_command_args(10, QStringLiteral("  debug   \t screen ")),
                 (QStringList{QString(), QStringLiteral("debug"), QStringLiteral("screen")}));
        // Double quotes do not hold words together: the blank inside the quotes still splits, and
        // each quote mark stays on the word it touches.
        QCOMPARE(get_command_args(10, QStringLiteral("\"a b\"")),
                 (QStringList{QString(), QStringLiteral("\"a"), QStringLiteral("b\"")}));
        const QString eleven = QStringLiteral("1 2 3 4 5 6 7 8 9 10 11");
        const QStringList w = get_command_args(10, eleven);
        // The first argument caps the number of words kept. With 10, eleven words give 11 elements
        // (the leading empty one plus "1" to "10"), so "11" is dropped.
        QCOMPARE(w.size(), 11);
        QCOMPARE(w.last(), QStringLiteral("10"));
        // With a cap of 2 the same line gives the empty element plus "1" and "2".
        QCOMPARE(get_command_args(2, eleven).size(), 3);
    }

    void runAppKeepsEveryArgumentWhole()
    {
        // A script that writes its arguments, one per line, into a file.
        const QString dir = test::tempRoot() + QStringLiteral("/with blank $(x)/");
        // The directory holds a blank and "$(x)", and the script name holds a blank. The program
        // only starts if run_app passes the path as one piece rather than letting a shell split or
        // expand it.
        QDir().mkpath(dir);
        const QString out = dir + QStringLiteral("args.txt");
        const QString script = dir + QStringLiteral("echo args.sh");
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script writes each argument it received on its own line into args.txt beside itself,
        // which shows how run_app split them.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n");
        f.close();
        // Only the owner may read, write and execute, which is enough for the start.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        test::TraceCapture trace;
        // Semicolon, backticks and $() would run commands if this reached a shell. It must arrive
        // as a single, unchanged argument.
        const QString tricky = QStringLiteral("file; rm -rf / `x` $(y).txt");
        QVERIFY(run_app(dir, QStringLiteral("echo args.sh"), {tricky, QStringLiteral("two")}));
        const auto content = [&] {
            QFile r(out);
            return r.open(QIODevice::ReadOnly) ? QString::fromUtf8(r.readAll()) : QString();
        };
        // QTRY_COMPARE retries for a while because the started program runs on its own and may
        // write args.txt after run_app has returned.
        QTRY_COMPARE(content(), tricky + QStringLiteral("\ntwo\n"));
        QVERIFY(trace.contains(QStringLiteral("Starting: ") + script));
        QVERIFY(trace.contains(QStringLiteral(" Shell rtnd  AppID: ")));
    }

    // A start that cannot find its program says so: the message names it.
    void runAppReportsAProgramThatIsNotThere()
    {
        test::RecordingPresenter user;
        test::TraceCapture trace;
        const QString program = test::tempRoot() + QStringLiteral("/no-such-program");
        // With no such file run_app returns false. The program's path is the directory, which ends
        // in "/", joined with its name.
        QVERIFY(!run_app(test::tempRoot() + QStringLiteral("/"), QStringLiteral("no-such-program"), {}));
        QVERIFY(trace.contains(QStringLiteral("Starting: ") + program + QStringLiteral(" ...")));
        QVERIFY(trace.contains(QStringLiteral("Error running run_app shell")));
        // The user sees exactly one message, and it names the full path after "File not found: ".
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].text, QStringLiteral("Cannot start shell.\r\nFile not found: ") + program);
    }

    // A program that is there but may not be run is told apart.
    void runAppReportsAProgramThatCannotRun()
    {
        const QString program = test::tempRoot() + QStringLiteral("/not-executable");
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        // The file exists but lacks execute permission.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        test::RecordingPresenter user;
        QVERIFY(!run_app(test::tempRoot() + QStringLiteral("/"), QStringLiteral("not-executable"), {}));
        QCOMPARE(user.shown.size(), 1);
        // Only the prefix is compared because the reason after ": " is not fixed. The message has
        // no "File not found:" part, which is how this case differs from a missing program.
        QVERIFY2(user.shown[0].text.startsWith(QStringLiteral("Cannot start shell.\r\n") + program + QStringLiteral(": ")),
                 qPrintable(user.shown[0].text));
    }

    void pathForms()
    {
        const QString root = test::tempRoot();
        QDir().mkpath(root + QStringLiteral("/Mixed Case/sub"));
        // GetShortNameFromLongName returns an existing directory's path as written, without a
        // trailing slash. Wrong case, a missing part, a bare name or a "//server/share" form all
        // give an empty string.
        QCOMPARE(GetShortNameFromLongName(root + QStringLiteral("/Mixed Case/sub")), root + QStringLiteral("/Mixed Case/sub"));
        QCOMPARE(GetShortNameFromLongName(root + QStringLiteral("/Mixed Case/sub/")), root + QStringLiteral("/Mixed Case/sub"));
        QCOMPARE(GetShortNameFromLongName(root + QStringLiteral("/mixed case/sub")), QString());
        QCOMPARE(GetShortNameFromLongName(root + QStringLiteral("/Mixed Case/none")), QString());
        QCOMPARE(GetShortNameFromLongName(QStringLiteral("nopath")), QString());
        QCOMPARE(GetShortNameFromLongName(QStringLiteral("//server/share")), QString());
        // GetShortNameSection gives the last part of the path.
        QCOMPARE(GetShortNameSection(root + QStringLiteral("/Mixed Case")), QStringLiteral("Mixed Case"));
        // Names with the characters of a wildcard are names like any other.
        for (const char* name : {"a[1]", "a1", "x*y", "x?"})
            QVERIFY(QDir().mkpath(root + QStringLiteral("/wild/") + QString::fromLatin1(name)));
        // "a1" was made too, so reading "a[1]" as a pattern would find "a1". Each name must come
        // back exactly as asked.
        for (const char* name : {"a[1]", "x*y", "x?"})
            QCOMPARE(GetShortNameFromLongName(root + QStringLiteral("/wild/") + QString::fromLatin1(name)),
                     root + QStringLiteral("/wild/") + QString::fromLatin1(name));
        // short_name_part gives the text before the separator, or the whole text when there is
        // none.
        QCOMPARE(short_name_part(QStringLiteral("abc/def"), QStringLiteral("/")), QStringLiteral("abc"));
        QCOMPARE(short_name_part(QStringLiteral("abc"), QStringLiteral("/")), QStringLiteral("abc"));
    }
};

RLN_TEST_MAIN(TestFileTools)
#include "tst_filetools.moc"
