/*
 * Implements the report Printer with a QPainter on a QPrinter, keeping the pen position m_x, m_y
 * in twips and converting to device pixels at the printer's resolution when it draws. The document
 * opens lazily: drawing, printing, ending a line or starting a page calls ensureDocument, which
 * begins the painter, applies the font and restarts at page 1. Font changes are kept in m_font and
 * reach the painter only while a document is open. endDoc finishes the document; killDoc abandons
 * it and removes the PDF file. Each failure raises error kPrinterError.
 */
#include "views/qtprinter.h"

#include "data/value.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPen>
#include <QPainter>
#include <QPrinter>

namespace rln::views {

namespace {
constexpr qint32 kPrinterError = 482;
}

namespace {
QFont defaultFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(9.0);
    return font;
}
} // namespace

// The owned printer works at high resolution; a non-empty name sends its output to that PDF file.
QtPrinter::QtPrinter(const QString& pdfFile)
    : m_owned(std::make_unique<QPrinter>(QPrinter::HighResolution)), m_printer(m_owned.get()), m_pdfFile(pdfFile),
      m_font(defaultFont())
{
    if (!pdfFile.isEmpty()) {
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        m_printer->setOutputFileName(pdfFile);
    }
}

// m_owned stays empty, so the target must outlive this object.
QtPrinter::QtPrinter(QPrinter* target) : m_printer(target), m_font(defaultFont())
{
    if (m_printer->outputFormat() == QPrinter::PdfFormat)
        m_pdfFile = m_printer->outputFileName();
}

QtPrinter::~QtPrinter()
{
    if (printing())
        m_painter->end();
}

bool QtPrinter::printing() const { return m_painter && m_painter->isActive(); }

// At 1200 dpi, 1440 / 1200 gives 1.2 twips per pixel.
double QtPrinter::twipsPerPixel() const { return 1440.0 / double(m_printer->resolution()); }

double QtPrinter::scaleHeight() { return m_printer->pageRect(QPrinter::DevicePixel).height() * twipsPerPixel(); }

double QtPrinter::scaleWidth() { return m_printer->pageRect(QPrinter::DevicePixel).width() * twipsPerPixel(); }

void QtPrinter::applyFont()
{
    if (printing())
        m_painter->setFont(m_font);
}

void QtPrinter::setFontName(const QString& family)
{
    m_font.setFamily(family);
    // A proportional font keeps its own pitch.
    m_font.setFixedPitch(QFontInfo(m_font).fixedPitch());
    applyFont();
}

void QtPrinter::setFontSize(double points)
{
    // A size of zero or less is ignored, but the font is still reapplied.
    if (points > 0)
        m_font.setPointSizeF(points);
    applyFont();
}

double QtPrinter::lineHeight() const { return QFontMetricsF(m_font, m_printer).height() * twipsPerPixel(); }

double QtPrinter::charWidth() const
{
    return QFontMetricsF(m_font, m_printer).horizontalAdvance(QLatin1Char('0')) * twipsPerPixel();
}

void QtPrinter::ensureDocument()
{
    if (printing())
        return;
    if (!m_painter)
        m_painter = std::make_unique<QPainter>();
    // A printer that cannot begin raises here, before the font is set or the position reset.
    if (!m_painter->begin(m_printer))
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
    applyFont();
}

void QtPrinter::drawLine(double x1, double y1, double x2, double y2)
{
    ensureDocument();
    // px converts twips to device pixels.
    const double px = 1.0 / twipsPerPixel();
    m_painter->save();
    // A hairline of about half a point, black.
    m_painter->setPen(QPen(Qt::black, std::max(1.0, 10.0 * px)));
    m_painter->drawLine(QPointF(x1 * px, y1 * px), QPointF(x2 * px, y2 * px));
    m_painter->restore();
}

void QtPrinter::tab(int column)
{
    // Column 1 is x 0 and column 5 is four zero-widths in; columns below 1 count as 1. A position
    // already more than half a twip past the target starts a new line first.
    const double target = double(std::max(column, 1) - 1) * charWidth();
    if (m_x > target + 0.5)
        endLine();
    m_x = target;
}

void QtPrinter::print(const QString& text)
{
    ensureDocument();
    const double px = 1.0 / twipsPerPixel();
    const QFontMetricsF fm(m_font, m_printer);
    // m_y is the top of the line, so the ascent moves the text down to its baseline.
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
    // The position is reset even when ending fails, before the error is raised.
    resetPosition();
    if (!ok)
        raiseError(kPrinterError, QStringLiteral("Printer error: the document could not be finished"));
}

void QtPrinter::killDoc()
{
    if (printing()) {
        // The job is aborted before the painter ends, and the painter is ended only if the abort
        // left it active.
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
