#pragma once
// The printer of the printed reports on Qt's printing: the system's default
// printer, a PDF file, or a printer that a print or preview dialog set up.
// Positions are in twips (1440 to the inch) from the top left corner of the
// printable area; text is set in a fixed-pitch font unless another is chosen,
// and character columns are widths of the digit 0.
#include "data/printer.h"

#include <QFont>
#include <QString>
#include <memory>

class QPainter;
class QPrinter;

namespace rln::views {

class QtPrinter : public Printer {
public:
    // Without a file name: the system's default printer.
    explicit QtPrinter(const QString& pdfFile = QString());
    // Prints on a printer that somebody else owns (a preview's).
    explicit QtPrinter(QPrinter* target);
    ~QtPrinter() override;

    double scaleHeight() override;
    double scaleWidth() override;
    double currentX() override { return m_x; }
    void setCurrentX(double x) override { m_x = x; }
    double currentY() override { return m_y; }
    void setCurrentY(double y) override { m_y = y; }
    qint32 page() override { return m_page; }
    void setFontBold(bool bold) override;
    void setFontSize(double points) override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void tab(int column) override;
    void print(const QString& text) override;
    void endLine() override;
    void newPage() override;
    void endDoc() override;
    void killDoc() override;

    // The font the text is set in (a family name).
    QString fontName() const { return m_font.family(); }
    void setFontName(const QString& family);
    double fontSize() const { return m_font.pointSizeF(); }

    // True while a document is open.
    bool printing() const;
    QPrinter& qprinter() { return *m_printer; }
    // The file a PDF goes to; empty for a printer.
    QString pdfFile() const { return m_pdfFile; }

private:
    void ensureDocument();
    void resetPosition();
    double twipsPerPixel() const;
    double lineHeight() const;
    double charWidth() const;

    void applyFont();

    std::unique_ptr<QPrinter> m_owned;
    QPrinter* m_printer = nullptr;
    std::unique_ptr<QPainter> m_painter;
    QString m_pdfFile;
    QFont m_font;
    double m_x = 0;
    double m_y = 0;
    qint32 m_page = 1;
};

} // namespace rln::views
