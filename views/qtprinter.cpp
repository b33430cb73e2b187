#include "views/qtprinter.h"

#include "data/value.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

namespace rln::views {

namespace {
constexpr qint32 kPrinterError = 482;
}

QtPrinter::QtPrinter(const QString& pdfFile)
    : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)), m_pdfFile(pdfFile)
{
    if (!pdfFile.isEmpty()) {
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        m_printer->setOutputFileName(pdfFile);
    }
    m_font = QFont(QStringLiteral("DejaVu Sans Mono"));
    m_font.setStyleHint(QFont::TypeWriter);
    m_font.setFixedPitch(true);
    m_font.setPointSizeF(9.0);
}

QtPrinter::~QtPrinter()
{
    if (printing())
        m_painter->end();
}

bool QtPrinter::printing() const { return m_painter && m_painter->isActive(); }

double QtPrinter::twipsPerPixel() const { return 1440.0 / double(m_printer->resolution()); }

double QtPrinter::scaleHeight() { return m_printer->pageRect(QPrinter::DevicePixel).height() * twipsPerPixel(); }

double QtPrinter::scaleWidth() { return m_printer->pageRect(QPrinter::DevicePixel).width() * twipsPerPixel(); }

void QtPrinter::setFontName(const QString& family)
{
    m_font.setFamily(family);
    if (m_painter)
        m_painter->setFont(m_font);
}

double QtPrinter::lineHeight() const { return QFontMetricsF(m_font, m_printer.get()).height() * twipsPerPixel(); }

double QtPrinter::charWidth() const
{
    return QFontMetricsF(m_font, m_printer.get()).horizontalAdvance(QLatin1Char('0')) * twipsPerPixel();
}

void QtPrinter::ensureDocument()
{
    if (printing())
        return;
    if (!m_painter)
        m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_printer.get()))
        raiseError(kPrinterError, QStringLiteral("Printer error: the printer cannot start a document"));
    m_painter->setFont(m_font);
    resetPosition();
}

void QtPrinter::resetPosition()
{
    m_x = 0;
    m_y = 0;
    m_page = 1;
}

void QtPrinter::setFontBold(bool bold)
{
    m_font.setBold(bold);
    if (printing())
        m_painter->setFont(m_font);
}

void QtPrinter::tab(int column)
{
    const double target = double(std::max(column, 1) - 1) * charWidth();
    if (m_x > target + 0.5)
        endLine();
    m_x = target;
}

void QtPrinter::print(const QString& text)
{
    ensureDocument();
    const double px = 1.0 / twipsPerPixel();
    const QFontMetricsF fm(m_font, m_printer.get());
    m_painter->drawText(QPointF(m_x * px, m_y * px + fm.ascent()), text);
    m_x += fm.horizontalAdvance(text) * twipsPerPixel();
}

void QtPrinter::endLine()
{
    ensureDocument();
    m_x = 0;
    m_y += lineHeight();
}

void QtPrinter::newPage()
{
    ensureDocument();
    if (!m_printer->newPage())
        raiseError(kPrinterError, QStringLiteral("Printer error: no new page"));
    m_x = 0;
    m_y = 0;
    ++m_page;
}

void QtPrinter::endDoc()
{
    if (!printing())
        return;
    const bool ok = m_painter->end();
    resetPosition();
    if (!ok)
        raiseError(kPrinterError, QStringLiteral("Printer error: the document could not be finished"));
}

void QtPrinter::killDoc()
{
    if (printing()) {
        m_printer->abort();
        if (m_painter->isActive())
            m_painter->end();
    }
    // An abandoned report leaves no half-written file behind.
    if (!m_pdfFile.isEmpty())
        QFile::remove(m_pdfFile);
    resetPosition();
}

} // namespace rln::views
