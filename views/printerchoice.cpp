#include "views/printerchoice.h"

#include "data/common.h"
#include "data/globals.h"

#include <QFontDatabase>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace rln::views {

namespace {
PrinterChooser& chooser()
{
    static PrinterChooser c;
    return c;
}
PreviewRunner& previewRunner()
{
    static PreviewRunner r;
    return r;
}
} // namespace

void setPrinterChooser(PrinterChooser c) { chooser() = std::move(c); }

void setPreviewRunner(PreviewRunner r) { previewRunner() = std::move(r); }

void useFontWhenOffered(QtPrinter& printer, const QString& fontName)
{
    if (!fontName.isEmpty() && QFontDatabase::families().contains(fontName, Qt::CaseInsensitive))
        printer.setFontName(fontName);
}

std::unique_ptr<QtPrinter> SelectPrinter(const QString& fontName, QWidget* parent)
{
    std::unique_ptr<QtPrinter> printer;
    try {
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

void PreviewReport(const QString& fontName, const std::function<void(QtPrinter&)>& print, QWidget* parent)
{
    QPrinter target(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&target, parent);
    dialog.setWindowTitle(QStringLiteral("Print Preview"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* p) {
        QtPrinter printer(p);
        useFontWhenOffered(printer, fontName);
        print(printer);
    });
    if (previewRunner())
        previewRunner()(dialog);
    else
        dialog.exec();
}

} // namespace rln::views
