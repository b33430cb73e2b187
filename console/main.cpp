// The console program Rallion.
#include "console/commonroutines.h"
#include "console/consoleapplication.h"
#include "console/consolemain.h"
#include "console/mainwindow.h"
#include "console/presenters.h"
#include "data/filetools.h"
#include "data/globals.h"
#include "data/printer.h"
#include "platform/zonefollow.h"
#include "views/qtprinter.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <cstdio>
#include <vector>

namespace {

// Whether a screen was given: an X or Wayland display, a platform named in
// the environment, or Qt's own -platform option.
bool screenGiven(int argc, char** argv)
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

// Whether the words ask only for work that shows no window: the once mode,
// or the removal of the log-on start. The start-up reads them the same way.
bool windowlessWords(int argc, char** argv)
{
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    const QStringList words = rln::get_command_args(4, given.join(QLatin1Char(' ')));
    return words.contains(QLatin1String("once")) || words.contains(QLatin1String("removereg"));
}

} // namespace

int main(int argc, char** argv)
{
    // Without a screen (cron, a shell over ssh, the log-on start) the words
    // that show no window still run, on a platform that needs no display;
    // the others cannot, and say so rather than abort in the platform's start.
    const bool headless = !screenGiven(argc, argv);
    if (headless && !windowlessWords(argc, argv)) {
        const QString text = rln::console::kConsoleTitle
            + QStringLiteral(" needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set. Without one only the"
                             " words \"once\" and \"removereg\" run.");
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return 1;
    }
    std::vector<char*> args(argv, argv + argc);
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    if (headless) {
        args.push_back(platformOption);
        args.push_back(offscreen);
    }
    int count = int(args.size());
    args.push_back(nullptr);
    rln::console::ConsoleApplication app(count, args.data());
    // Each client's check makes local times, which would otherwise look at
    // the zone file every time.
    rln::platform::clock::followSystemZone();
    QApplication::setApplicationName(rln::console::kConsoleTitle);
    // The program ends with its exit sequence, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // Without a screen nobody could answer a box: it is traced and answered
    // with its default.
    rln::console::installPresenters(!headless);
    rln::views::QtPrinter printer;
    rln::setPrinter(&printer);

    QStringList words = QApplication::arguments();
    words.removeFirst();
    const int code = rln::console::Main(words) ? app.exec() : 0;
    rln::setPrinter(nullptr);
    rln::console::resetGlobals();
    rln::console::removePresenters();
    return code;
}
