#pragma once
// The log viewer frmDataList: the action log or the synchronisation log in
// columns, re-read at each activation and redraw, sorted by the column the
// operator clicks, cleared (a copy with ".old" appended stays) and printed
// as a report.
#include "engine/dataviews.h"

#include <QWidget>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace rln {

class Printer;

class frmDataList : public QWidget, public DataListView {
    Q_OBJECT
public:
    explicit frmDataList(QWidget* parent = nullptr);

    // Lists sDataFileName again and applies the remembered sort. The first
    // call loads the window (sort order and columns).
    void redraw() override;
    // The window became the active one: the file is read again.
    void Form_Activate();
    // A click on a column heading: sorts by it, in the order opposite to the
    // list's current one.
    void ColumnClick(int column);
    void cmdClear_Click();
    void cmdPrint_Click();
    void cmdPreview_Click();
    // Prints the rows in the order shown and ends the print job.
    void PrintSummary(Printer& printer);

    int sortKey() const { return m_sortKey; }
    int sortOrder() const { return m_sortOrder; }
    // The row texts (first column, then the four others), in the order shown.
    QList<QStringList> rows() const;
    // Wide enough to show every column whole.
    QSize sizeHint() const override;

    QTreeWidget* ListView1 = nullptr;
    QPushButton* cmdClear = nullptr;
    QPushButton* cmdPrint = nullptr;
    QPushButton* cmdPreview = nullptr;
    QPushButton* cmdOK = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class LogKind { None, Sync, Action };

    void Form_Load();
    void Form_Unload();
    bool read_log(const QString& fileName);
    void read_failed(const QString& fileName, qint32 number, const QString& description);
    void add_row(const QString& a, const QString& b, const QString& c, const QString& d, const QString& e,
                 const QString& f);
    void set_columns();
    void set_action_columns();
    void set_sync_columns();
    void apply_sort();
    bool syncLayout() const;
    void watchActivation();

    bool m_loaded = false;
    bool m_unloaded = false;
    bool m_watching = false;
    int m_sortKey = 0;
    int m_sortOrder = 0;
    LogKind m_kind = LogKind::None;
    // The reading failure last shown; the same one again is only traced, so
    // that a box closing (which activates the window again) cannot bring it back.
    QString m_shownFailure;
};

} // namespace rln
