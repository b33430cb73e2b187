// The console program Rallion.
#include "console/consolemain.h"
#include "console/mainwindow.h"
#include "console/presenters.h"
#include "data/printer.h"
#include "views/qtprinter.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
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
