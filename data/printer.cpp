/*
 * Keeps the installed Printer and a tracing fallback for when none is. The fallback builds each
 * line as a string whose length sets x at kCharWidth twips a column, and it advances y and the
 * page count. It logs lines and other events only when gDebug is set.
 */
#include "data/printer.h"

#include "data/common.h"
#include "data/globals.h"

#include <cmath>

namespace rln {

namespace {
Printer* g_printer = nullptr;
}

void setPrinter(Printer* p) { g_printer = p; }

Printer& printer()
{
    static TracePrinter fallback;
    // The fallback is a function-local static, so it lasts the whole run and keeps its position
    // between calls while nothing is installed.
    return g_printer ? *g_printer : fallback;
}

void TracePrinter::setCurrentX(double x)
{
    m_x = x;
    const int column = int(std::floor(x / kCharWidth));
    if (m_line.size() < column)
        m_line = m_line.leftJustified(column, QLatin1Char(' '));
}

void TracePrinter::tab(int column)
{
    // Columns 0 and 1 both map to x 0, and column 5 gives 4 * 120 = 480 twips; a position already
    // past the target first ends the line.
    const double target = double(std::max(column, 1) - 1) * kCharWidth;
    if (m_x > target)
        endLine();
    setCurrentX(target);
}

void TracePrinter::print(const QString& text)
{
    const int column = int(std::floor(m_x / kCharWidth));
    m_line = m_line.leftJustified(column, QLatin1Char(' ')).left(column) + text;
    m_x = double(m_line.size()) * kCharWidth;
}

void TracePrinter::endLine()
{
    if (data::gDebug)
        debug_log(QStringLiteral("Printer (none installed): ") + m_line);
    m_line.clear();
    m_x = 0;
    m_y += kLineHeight;
}

void TracePrinter::drawLine(double x1, double y1, double x2, double y2)
{
    if (data::gDebug)
        debug_log(QStringLiteral("Printer (none installed): line from (%1, %2) to (%3, %4)")
                      .arg(x1)
                      .arg(y1)
                      .arg(x2)
                      .arg(y2));
}

void TracePrinter::newPage()
{
    if (data::gDebug)
        debug_log(QStringLiteral("Printer (none installed): new page"));
    m_line.clear();
    m_x = 0;
    m_y = 0;
    ++m_page;
}

void TracePrinter::endDoc()
{
    if (data::gDebug)
        debug_log(QStringLiteral("Printer (none installed): end of document"));
    reset();
}

void TracePrinter::killDoc()
{
    if (data::gDebug)
        debug_log(QStringLiteral("Printer (none installed): document abandoned"));
    reset();
}

void TracePrinter::reset()
{
    m_line.clear();
    m_x = 0;
    m_y = 0;
    m_page = 1;
}

} // namespace rln
