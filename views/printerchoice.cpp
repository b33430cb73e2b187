/*
 * Chooses the printer for a report. A function set by setPrinterChooser is held in a
 * function-local static and, when it is non-empty, takes the place of the dialog. Otherwise a
 * QPrintDialog edits a new QtPrinter's QPrinter. The printer gets the font only if a system family
 * matches it, ignoring case. Any exception goes into the global error and is traced and cleared,
 * and no printer is returned; a cancel also returns none, untraced.
 */
#include "views/printerchoice.h"

#include "data/common.h"
#include "data/globals.h"

#include <QFontDatabase>
#include <QPrintDialog>
#include <QPrinter>

namespace rln::views {

namespace {
PrinterChooser& chooser()
{
    static PrinterChooser c;
    return c;
}
} // namespace

void setPrinterChooser(PrinterChooser c) { chooser() = std::move(c); }

void useFontWhenOffered(QtPrinter& printer, const QString& fontName)
{
    if (!fontName.isEmpty() && QFontDatabase::families().contains(fontName, Qt::CaseInsensitive))
        printer.setFontName(fontName);
}

std::unique_ptr<QtPrinter> SelectPrinter(const QString& fontName, QWidget* parent)
{
    std::unique_ptr<QtPrinter> printer;
    try {
        // A chooser may return no printer, which is then returned without a font being set.
        if (chooser()) {
            printer = chooser()(fontName);
        } else {
            printer = std::make_unique<QtPrinter>();
            QPrintDialog dialog(&printer->qprinter(), parent);
            dialog.setWindowTitle(QStringLiteral("Print"));
            if (dialog.exec() != QDialog::Accepted)
                return nullptr;
        }
        if (printer)
            useFontWhenOffered(*printer, fontName);
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Couldn't select printer. Err:") + QString::number(data::gErr.number) + QStringLiteral(" Desc: ")
              + data::gErr.description);
        data::gErr.clear();
        return nullptr;
    }
    return printer;
}

} // namespace rln::views
