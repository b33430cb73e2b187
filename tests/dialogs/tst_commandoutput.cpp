// The remote-command window's output box as the reply handlers feed it:
// segments join as the module sent them, line ends start lines, and a module
// that sends without end (segments without line ends) is held to a bounded
// box whose lines stay short, so that each segment costs the same.
#include "dialogs/functiondialogs.h"
#include "support/testmain.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <memory>

using namespace rln;

class TestCommandOutput : public QObject {
    Q_OBJECT

private slots:
    void segmentsJoinAsSent_data()
    {
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one line in two segments") << QStringList{"total 4", "2 files"} << "total 42 files";
        QTest::newRow("line ends") << QStringList{"a\r\nb\n", "c"} << "a\nb\nc";
        QTest::newRow("empty segment") << QStringList{"a", "", "b"} << "ab";
    }
    void segmentsJoinAsSent()
    {
        QFETCH(QStringList, segments);
        QFETCH(QString, shown);
        std::unique_ptr<FunctionDialog> window(newFunctionDialog(QStringLiteral("frmRmtCmd")));
        QVERIFY(window->txtOut);
        for (const QString& s : segments)
            window->appendOutput(s);
        QCOMPARE(window->txtOut->toPlainText(), shown);
    }

    void endlessOutputIsBounded()
    {
        std::unique_ptr<FunctionDialog> window(newFunctionDialog(QStringLiteral("frmRmtCmd")));
        const QString segment(65536, QLatin1Char('x'));
        for (int i = 0; i < 40; ++i)
            window->appendOutput(segment);
        QTextDocument* doc = window->txtOut->document();
        QVERIFY(doc->blockCount() <= FunctionDialog::kOutputMaxLines);
        QVERIFY(doc->characterCount() <= FunctionDialog::kOutputMaxLines * (FunctionDialog::kOutputLineMax + 1));
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            QVERIFY(b.length() - 1 <= FunctionDialog::kOutputLineMax);
        // The newest output is what stays.
        window->appendOutput(QStringLiteral("END"));
        QVERIFY(window->txtOut->toPlainText().endsWith(QStringLiteral("END")));
        QCOMPARE(window->txtOut->toPlainText().count(QLatin1Char('E')), 1);
    }
};

int main(int argc, char** argv) { return rln::test::runTests<TestCommandOutput, WindowApplication>(argc, argv); }
#include "tst_commandoutput.moc"
