#pragma once
// The operator's choice of printer for a printed report: the print dialog,
// whose choices include printing to a PDF file, so a report prints without
// any printer installed. Tests put their own choice in place of the dialog.
#include "views/qtprinter.h"

#include <functional>
#include <memory>

class QWidget;

namespace rln::views {

// Shows the print dialog and returns the printer chosen, set to the font
// when the system has it; none when the operator cancels or the choice fails
// (traced "Couldn't select printer. Err:" ..., except for a cancel).
std::unique_ptr<QtPrinter> SelectPrinter(const QString& fontName, QWidget* parent = nullptr);

// What the dialog is replaced by (an empty function: the dialog).
using PrinterChooser = std::function<std::unique_ptr<QtPrinter>(const QString& fontName)>;
void setPrinterChooser(PrinterChooser chooser);

// Sets the printer's font to the family when the system offers it.
void useFontWhenOffered(QtPrinter& printer, const QString& fontName);

} // namespace rln::views
