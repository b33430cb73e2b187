#pragma once
// The log viewer frmDataList: the action log or the synchronisation log in
// columns, re-read at each activation and redraw, sorted by the column the
// operator clicks, cleared (a copy with ".old" appended stays) and printed
// as a report.
//
// The log is not held in memory: a reading finds where the rows begin and
// makes the sort keys of one column (data/logtable.h), and the list reads
// the rows it shows from the file. A small log is read at once; a large one
// on a thread of its own, while the rows of the last reading stay in the
// list (busy() and readingDone() say when it has ended).
#include "data/logtable.h"
#include "engine/dataviews.h"

#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QThread;
class QTimer;

namespace rln {

class LogListView;
class Printer;

class frmDataList : public QWidget, public DataListView {
    Q_OBJECT
public:
    explicit frmDataList(QWidget* parent = nullptr);
    ~frmDataList() override;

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
    // Prints the rows in the order shown and ends the print job.
    void PrintSummary(Printer& printer);

    int sortKey() const { return m_sortKey; }
    int sortOrder() const { return m_sortOrder; }
    // The rows shown: their number, and the texts of one (first column,
    // then the four others) or of all, in the order shown.
    qint64 rowCount() const;
    QStringList row(qint64 shown) const;
    QList<QStringList> rows() const;
    // A reading or sort is going on in the background.
    bool busy() const { return m_job.has_value(); }
    // Wide enough to show every column whole.
    QSize sizeHint() const override;

    LogListView* ListView1 = nullptr;
    QLabel* lblReading = nullptr;
    QPushButton* cmdClear = nullptr;
    QPushButton* cmdPrint = nullptr;
    QPushButton* cmdOK = nullptr;

signals:
    // The work of a reading or sort has ended and its rows are shown.
    void readingDone();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // What the list asks of the log.
    enum class Ask { Redraw, Activation, Sort };
    struct Result;

    void Form_Load();
    void Form_Unload();
    void read_log(Ask ask);
    void request(Ask ask);
    void run(Ask ask);
    void finished(Ask ask, const std::shared_ptr<Result>& result);
    void show_table(std::shared_ptr<LogTable> table, bool keepPlace);
    void measure_contents();
    void stop_work();
    void read_failed(const QString& fileName, qint32 number, const QString& description);
    void set_columns();
    void set_action_columns();
    void set_sync_columns();
    void apply_sort();
    bool syncLayout() const;
    void watchActivation();
    void showProgress();
    void printReport(Printer& printer, qint64 count);

    bool m_loaded = false;
    bool m_unloaded = false;
    bool m_watching = false;
    int m_sortKey = 0;
    int m_sortOrder = 0;
    LogKind m_kind = LogKind::None;
    // The reading shown and the file it was made of.
    std::shared_ptr<LogTable> m_table;
    QString m_tablePath;
    std::unique_ptr<LogRowReader> m_reader;
    // The work on its thread, and what is asked next.
    struct Job {
        quint64 id = 0;
        QThread* thread = nullptr;
        std::shared_ptr<LogWork> work;
    };
    std::optional<Job> m_job;
    quint64 m_jobs = 0;
    // The widest text of each column in the reading shown, in pixels.
    std::array<int, 5> m_contentWidths{};
    std::optional<Ask> m_next;
    QTimer* m_progress = nullptr;
    // The reading failure last shown; the same one again is only traced, so
    // that a box closing (which activates the window again) cannot bring it back.
    QString m_shownFailure;
};

} // namespace rln
