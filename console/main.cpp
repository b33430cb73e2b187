// The console program Rallion.
#include "console/commonroutines.h"
#include "console/consolemain.h"
#include "console/mainwindow.h"
#include "console/presenters.h"
#include "data/globals.h"
#include "data/printer.h"
#include "platform/zonefollow.h"
#include "views/qtprinter.h"

#include <QApplication>

namespace {

// An error that escapes a handler is shown in the error box and the program
// goes on, as the error handlers of the windows do.
class ConsoleApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            rln::data::takeError(e);
            rln::fcnErrorHandler();
            rln::data::gErr.clear();
            return false;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    ConsoleApplication app(argc, argv);
    // Each client's check makes local times, which would otherwise look at
    // the zone file every time.
    rln::platform::clock::followSystemZone();
    QApplication::setApplicationName(rln::console::kConsoleTitle);
    // The program ends with its exit sequence, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    rln::console::installPresenters();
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
