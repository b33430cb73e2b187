#pragma once
// The printer that printed reports go to, as the report writers see it: a
// page of a usable height and width in the printer's own units, a print
// position, text printed at character columns, bold, new page, end of the
// document (which sends it to the printer) and abandoning it. The first text
// of a job opens the document. Every operation may raise a run-time error
// (a printer that fails). The console puts a real printer in place
// (views/qtprinter.h); without one, printing is only traced.
#include <QString>

namespace rln {

class Printer {
public:
    virtual ~Printer() = default;
    virtual double scaleHeight() = 0;
    virtual double scaleWidth() = 0;
    virtual double currentX() = 0;
    virtual void setCurrentX(double x) = 0;
    virtual double currentY() = 0;
    virtual void setCurrentY(double y) = 0;
    virtual qint32 page() = 0;
    virtual void setFontBold(bool bold) = 0;
    // The font size in points; a printer without sizes ignores it.
    virtual void setFontSize(double points) {}
    // A straight line between two points of the page; a printer that draws
    // no lines ignores it. The print position stays where it was.
    virtual void drawLine(double x1, double y1, double x2, double y2) {}
    // Moves to a character column of the line (1-based; 0 is 1); a position
    // already past it moves to that column of the next line.
    virtual void tab(int column) = 0;
    // Prints text at the print position; the line stays open.
    virtual void print(const QString& text) = 0;
    // Ends the line: the position moves to the start of the next one.
    virtual void endLine() = 0;
    virtual void newPage() = 0;
    virtual void endDoc() = 0;
    virtual void killDoc() = 0;
};

// Puts a printer in place (nullptr: the tracing stand-in). Not owned.
void setPrinter(Printer* printer);
Printer& printer();

// The stand-in used when no printer is installed: keeps a simulated page of
// letter size in twips (1440 to the inch) and traces each printed line.
class TracePrinter : public Printer {
public:
    double scaleHeight() override { return 14400.0; }
    double scaleWidth() override { return 11520.0; }
    double currentX() override { return m_x; }
    void setCurrentX(double x) override;
    double currentY() override { return m_y; }
    void setCurrentY(double y) override { m_y = y; }
    qint32 page() override { return m_page; }
    void setFontBold(bool) override {}
    void drawLine(double x1, double y1, double x2, double y2) override;
    void tab(int column) override;
    void print(const QString& text) override;
    void endLine() override;
    void newPage() override;
    void endDoc() override;
    void killDoc() override;

    static constexpr double kLineHeight = 240.0;
    static constexpr double kCharWidth = 120.0;

private:
    void reset();
    QString m_line;
    double m_x = 0;
    double m_y = 0;
    qint32 m_page = 1;
};

} // namespace rln
