#include "views/datalist.h"

#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/printer.h"
#include "data/prompt.h"
#include "data/settingsstore.h"
#include "platform/clock.h"
#include "views/loglistview.h"
#include "views/printerchoice.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <cmath>
#include <numeric>

namespace rln {

namespace {

const QString kFormName = QStringLiteral("frmDataList");
const QString kCrLf = QStringLiteral("\r\n");

// A log this small is read at once, and rows this few sorted at once; more
// take a thread of their own, so that the window answers meanwhile.
constexpr qint64 kReadAtOnceBytes = 1 << 20;
constexpr qint64 kSortAtOnceRows = 20000;
// Every cell is measured for the columns' widths up to this many rows; past
// it the longest text of each column and the rows at the top.
constexpr qint64 kMeasureAllRows = 2000;

struct Column {
    const char* title;
    double factor;
    bool right;
};
const Column kActionColumns[] = {{"Date      Time", 0.22, false},
                                 {"Function", 0.09, false},
                                 {"Result", 0.08, false},
                                 {"Client", 0.20, false},
                                 {"Arguments", 0.25, false}};
const Column kSyncColumns[] = {{"Date", 0.28, false},
                               {"Difference", 0.08, false},
                               {"Accuracy", 0.08, true},
                               {"Status", 0.08, true},
                               {"Client", 0.20, true}};

// The report's column headings; the synchronisation log's rows are printed
// under them too.
const char* const kReportHeadings[] = {"Date", "Time", "Function", "Result", "Client", "Command"};
const int kHeadingColumns[] = {5, 15, 28, 45, 55, 75};
const int kRowColumns[] = {5, 28, 45, 55, 75};

QStringList cellList(const LogRow& row) { return QStringList(row.begin(), row.end()); }

} // namespace

// What a piece of work gives back: the rows in their order, or why the log
// could not be opened.
struct frmDataList::Result {
    QString path;
    std::shared_ptr<LogTable> table;
    std::optional<LogReadError> openError;
};

frmDataList::frmDataList(QWidget* parent) : QWidget(parent)
{
    setObjectName(kFormName);
    setWindowTitle(QStringLiteral("Data"));
    ListView1 = new LogListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setFrameShape(QFrame::Box);
    ListView1->header()->setSortIndicatorShown(true);
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, &frmDataList::ColumnClick);

    auto button = [this](const QString& caption, const QString& name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setFixedWidth(74);
        return b;
    };
    cmdClear = button(QStringLiteral("&Clear"), QStringLiteral("cmdClear"));
    cmdPrint = button(QStringLiteral("&Print"), QStringLiteral("cmdPrint"));
    cmdOK = button(QStringLiteral("Cl&ose"), QStringLiteral("cmdOK"));
    cmdOK->setToolTip(QStringLiteral("Return to main screen."));
    connect(cmdClear, &QPushButton::clicked, this, &frmDataList::cmdClear_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &frmDataList::cmdPrint_Click);
    connect(cmdOK, &QPushButton::clicked, this, &QWidget::close);

    lblReading = new QLabel(this);
    lblReading->setObjectName(QStringLiteral("lblReading"));
    lblReading->hide();
    m_progress = new QTimer(this);
    m_progress->setInterval(200);
    connect(m_progress, &QTimer::timeout, this, &frmDataList::showProgress);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblReading);
    buttons->addStretch(1);
    for (QPushButton* b : {cmdClear, cmdPrint, cmdOK})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(ListView1, 1);
    layout->addLayout(buttons);
    resize(398, 216);
}

frmDataList::~frmDataList() { stop_work(); }

// ---------------------------------------------------------------------------
// Life cycle

void frmDataList::Form_Load()
{
    m_loaded = true;
    auto stored = [](const QString& item) {
        bool ok = false;
        const int value = GetSetting(data::gProgramTitle, QStringLiteral("Settings"), kFormName + item, QStringLiteral("0"))
                              .toInt(&ok);
        return ok ? value : 0;
    };
    m_sortKey = qBound(0, stored(QStringLiteral("SortKey")), 4);
    m_sortOrder = stored(QStringLiteral("SortOrder")) == 1 ? 1 : 0;
    show_table(nullptr, false);
    set_columns();
}

void frmDataList::Form_Unload()
{
    if (!m_loaded || m_unloaded)
        return;
    m_unloaded = true;
    stop_work();
    try {
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), kFormName + QStringLiteral("SortKey"),
                    QString::number(m_sortKey));
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), kFormName + QStringLiteral("SortOrder"),
                    QString::number(m_sortOrder));
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("frmDataList: sort order not saved: ") + data::gErr.description);
        data::gErr.clear();
    }
}

void frmDataList::redraw()
{
    if (!m_loaded)
        Form_Load();
    read_log(Ask::Redraw);
}

void frmDataList::Form_Activate()
{
    // Before its first use the window has nothing to show.
    if (!m_loaded)
        return;
    read_log(Ask::Activation);
}

void frmDataList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchActivation();
}

void frmDataList::watchActivation()
{
    if (m_watching)
        return;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        m_watching = true;
        connect(sub, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
            if (!(before & Qt::WindowActive) && (now & Qt::WindowActive))
                Form_Activate();
        });
    }
}

void frmDataList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : window();
    if (frame && frame->isMinimized())
        return;
    set_columns();
}

void frmDataList::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Reading the log

void frmDataList::read_log(Ask ask)
{
    const QString fileName = sDataFileName;
    // A missing log is made with its header, of the kind the window was given.
    if (!file_exists(fileName)) {
        if (sLogType == QLatin1String("ACTION"))
            PrintActionHeader(fileName, 1);
        else if (sLogType == QLatin1String("SYNC"))
            PrintSyncHeader(fileName, 1);
        else
            trace(QStringLiteral("Unknown Log type"));
    }
    // Another log than the one shown: its rows are not the ones asked for.
    if (fileName != m_tablePath && m_table)
        show_table(nullptr, false);
    set_columns();
    request(ask);
}

void frmDataList::request(Ask ask)
{
    if (m_job) {
        // Asked again when the work under way has ended; a reading asked
        // before a sort stays (it sorts as the list is sorted by then).
        if (!(ask == Ask::Sort && m_next && *m_next != Ask::Sort))
            m_next = ask;
        return;
    }
    run(ask);
}

void frmDataList::run(Ask ask)
{
    const QString path = sDataFileName;
    const int column = m_sortKey;
    const bool descending = m_sortOrder == 1;
    auto result = std::make_shared<Result>();
    result->path = path;
    std::function<void(LogWork&)> work;
    bool atOnce = true;
    // A sort of the rows shown, in the file's order where cells are equal
    // after a reading, in the order shown where a heading was clicked: the
    // file is read again only for the keys of another column.
    auto sortShown = [&](bool tiesInFileOrder) {
        const std::shared_ptr<const LogTable> shown = m_table;
        std::shared_ptr<const LogSortKeys> keys = m_table->keys;
        // The keys of another column are no use to the sort, nor to the
        // rows shown meanwhile: they go before the new ones are made.
        if (keys && keys->column() != column) {
            keys.reset();
            m_table->keys.reset();
        }
        work = [shown, keys, column, descending, tiesInFileOrder, result](LogWork& w) {
            result->table = sortLogTable(*shown, keys, column, descending, tiesInFileOrder, w);
        };
        atOnce = shown->index->rows <= kSortAtOnceRows;
    };
    if (ask == Ask::Sort) {
        if (!m_table || path != m_tablePath) {
            apply_sort();
            return;
        }
        sortShown(false);
    } else if (m_table && path == m_tablePath && !m_table->index->error && logUnchanged(*m_table->index, path)) {
        // The file is as it was read: only the order may have to be made.
        if (m_table->sortColumn == column && m_table->descending == descending && m_table->tiesInFileOrder) {
            set_columns();
            apply_sort();
            emit readingDone();
            return;
        }
        sortShown(true);
    } else {
        // A log that has only grown since the reading shown: its new lines.
        std::shared_ptr<const LogTable> grown;
        if (m_table && m_table->keys && path == m_tablePath && !m_table->index->error && m_table->index->rows > 0
            && m_table->sortColumn == column && m_table->descending == descending && logGrown(*m_table->index, path))
            grown = m_table;
        work = [path, column, descending, result, grown](LogWork& w) {
            if (grown) {
                result->table = extendLogTable(*grown, w);
                if (result->table || w.cancel)
                    return;
            }
            LogReadError error;
            result->table = readLogTable(path, column, descending, w, &error);
            if (!result->table && !w.cancel)
                result->openError = error;
        };
        const qint64 size = QFileInfo(path).size();
        atOnce = grown ? size - grown->index->size <= kReadAtOnceBytes && grown->index->rows <= kSortAtOnceRows
                       : size <= kReadAtOnceBytes;
    }
    if (atOnce) {
        LogWork w;
        work(w);
        finished(ask, result);
        return;
    }
    Job job;
    job.id = ++m_jobs;
    job.work = std::make_shared<LogWork>();
    job.thread = QThread::create([work, state = job.work] { work(*state); });
    // Deleted with the window at the latest, once it has been waited for.
    job.thread->setParent(this);
    const quint64 id = job.id;
    connect(job.thread, &QThread::finished, this, [this, id, ask, result, thread = job.thread] {
        thread->deleteLater();
        if (!m_job || m_job->id != id)
            return;
        m_job.reset();
        m_progress->stop();
        lblReading->hide();
        finished(ask, result);
        if (m_next && !m_job) {
            const Ask next = *m_next;
            m_next.reset();
            run(next);
        }
    });
    m_job = job;
    job.thread->start(QThread::LowPriority);
    showProgress();
    m_progress->start();
}

void frmDataList::finished(Ask ask, const std::shared_ptr<Result>& result)
{
    // Work for a log the window no longer shows.
    if (result->path != sDataFileName)
        return;
    if (result->openError) {
        show_table(nullptr, false);
        m_tablePath = result->path;
        set_columns();
        apply_sort();
        read_failed(result->path, result->openError->number, result->openError->description);
        emit readingDone();
        return;
    }
    if (!result->table)
        return; // cancelled
    std::shared_ptr<LogTable> table = result->table;
    const LogIndex& index = *table->index;
    // After a reading that failed part way an activation applies no sort:
    // the rows read stand in the file's order.
    if (index.error && ask == Ask::Activation) {
        std::iota(table->order.begin(), table->order.end(), 0U);
        table->tiesInFileOrder = false;
    }
    if (index.kind != LogKind::None)
        m_kind = index.kind;
    if (index.kind == LogKind::Sync)
        setWindowTitle(QStringLiteral("Synchronization Log"));
    else if (index.kind == LogKind::Action)
        setWindowTitle(QStringLiteral("Action Log"));
    const bool samePlace = m_table && result->path == m_tablePath;
    m_tablePath = result->path;
    show_table(table, samePlace);
    set_columns();
    apply_sort();
    if (index.error)
        read_failed(result->path, index.error->number, index.error->description);
    else
        m_shownFailure.clear();
    emit readingDone();
}

void frmDataList::show_table(std::shared_ptr<LogTable> table, bool keepPlace)
{
    if (!table || !m_table || table->index != m_table->index)
        m_reader = table ? std::make_unique<LogRowReader>(table->index) : nullptr;
    m_table = std::move(table);
    const qint64 top = keepPlace ? ListView1->topRow() : 0;
    if (!m_table) {
        ListView1->setRows(0, nullptr);
    } else {
        const std::shared_ptr<const LogTable> shown = m_table;
        LogRowReader* reader = m_reader.get();
        ListView1->setRows(qint64(shown->order.size()),
                           [shown, reader](qint64 row) { return reader->row(shown->order[size_t(row)]); });
        ListView1->verticalScrollBar()->setValue(int(std::min<qint64>(top, INT_MAX)));
    }
    measure_contents();
}

void frmDataList::stop_work()
{
    m_next.reset();
    if (!m_job)
        return;
    m_job->work->cancel = true;
    m_job->thread->wait();
    m_job.reset();
    m_progress->stop();
    lblReading->hide();
}

void frmDataList::showProgress()
{
    if (!m_job)
        return;
    const LogWork& w = *m_job->work;
    lblReading->setText(w.sorting ? QStringLiteral("Sorting the rows...")
                                  : QStringLiteral("Reading the log: %1 %").arg(int(w.percent)));
    lblReading->show();
}

void frmDataList::read_failed(const QString& fileName, qint32 number, const QString& description)
{
    const QString text = QStringLiteral("Error in selecting this file,") + kCrLf + fileName + QStringLiteral(" Error: ")
                         + QString::number(number) + kCrLf + description;
    if (text == m_shownFailure) {
        trace(QStringLiteral("frmDataList: ") + QString(text).replace(kCrLf, QStringLiteral(" ")));
        return;
    }
    m_shownFailure = text;
    msg_box(text, mb::OKOnly);
}

qint64 frmDataList::rowCount() const { return m_table ? qint64(m_table->order.size()) : 0; }

QStringList frmDataList::row(qint64 shown) const
{
    if (!m_table || shown < 0 || shown >= rowCount())
        return {};
    return cellList(m_reader->row(m_table->order[size_t(shown)]));
}

QList<QStringList> frmDataList::rows() const
{
    QList<QStringList> out;
    for (qint64 i = 0; i < rowCount(); ++i)
        out << row(i);
    return out;
}

// ---------------------------------------------------------------------------
// Columns and sorting

bool frmDataList::syncLayout() const
{
    return sFuncCode == QLatin1String("S") || sFuncCode == QLatin1String("T") || sFuncCode == QLatin1String("F");
}

void frmDataList::measure_contents()
{
    m_contentWidths.fill(0);
    if (!m_table)
        return;
    // In the fractions the list draws with: a text measured to the whole
    // pixel below was drawn cut short ("16 Dec 2026 00:47:...").
    const QFontMetricsF metrics(ListView1->font());
    const int margins = 2 * ListView1->cellMargin();
    auto measure = [&](const LogRow& r) {
        for (size_t c = 0; c < 5; ++c)
            m_contentWidths[c] =
                std::max(m_contentWidths[c], int(std::ceil(metrics.horizontalAdvance(r[c]))) + margins);
    };
    measure(m_table->index->widest);
    const qint64 count = rowCount();
    const qint64 measured = count <= kMeasureAllRows ? count : std::min<qint64>(count, 100);
    for (qint64 i = 0; i < measured; ++i)
        measure(m_reader->row(m_table->order[size_t(i)]));
}

void frmDataList::set_columns()
{
    if (syncLayout())
        set_sync_columns();
    else
        set_action_columns();
    updateGeometry();
}

QSize frmDataList::sizeHint() const
{
    // As wide as the columns, so that a new window shows them whole.
    QSize hint = QWidget::sizeHint();
    int columns = 0;
    for (int i = 0; i < ListView1->columnCount(); ++i)
        columns += ListView1->columnWidth(i);
    const QMargins margins = layout()->contentsMargins();
    const int list = columns + 2 * ListView1->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                     + margins.left() + margins.right();
    hint.setWidth(std::max(hint.width(), list));
    return hint;
}

namespace {
void setColumns(LogListView* list, const Column (&columns)[5], const std::array<int, 5>& contents)
{
    QStringList titles;
    std::array<bool, 5> right{};
    for (size_t i = 0; i < 5; ++i) {
        titles << QString::fromLatin1(columns[i].title);
        right[i] = columns[i].right;
    }
    list->setHeadings(titles, right);
    const int width = list->viewport()->width();
    for (int i = 0; i < 5; ++i) {
        // Its share of the list's width, and never less than its heading and
        // its widest cell take.
        const int fits = std::max(list->header()->sectionSizeHint(i), contents[size_t(i)]);
        list->setColumnWidth(i, std::max({24, fits, int(std::lround(width * columns[i].factor))}));
    }
    list->setFrameShape(QFrame::Box);
}
} // namespace

void frmDataList::set_action_columns() { setColumns(ListView1, kActionColumns, m_contentWidths); }

void frmDataList::set_sync_columns() { setColumns(ListView1, kSyncColumns, m_contentWidths); }

void frmDataList::apply_sort()
{
    ListView1->header()->setSortIndicator(m_sortKey, m_sortOrder == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void frmDataList::ColumnClick(int column)
{
    m_sortKey = qBound(0, column, 4);
    m_sortOrder = m_sortOrder == 0 ? 1 : 0;
    apply_sort();
    request(Ask::Sort);
}

// ---------------------------------------------------------------------------
// Buttons

void frmDataList::cmdClear_Click()
{
    QString message;
    if (sLogType == QLatin1String("ACTION")) {
        message = QStringLiteral("You are deleting all the action records from the log file.");
    } else if (sLogType == QLatin1String("SYNC")) {
        message = QStringLiteral("You are deleting all the synchronization records from the log file.");
    } else {
        // A window that does not know what it shows clears nothing.
        trace(QStringLiteral("Unknown Log type: nothing cleared"));
        return;
    }
    if (msg_box(message, mb::OKCancel, QStringLiteral("Confirm Action")) == mb::Cancel)
        return;
    // Only the log this window shows; the next reading makes it again with its header.
    const QString file = sDataFileName;
    if (file.isEmpty() || !QFile::exists(file))
        return;
    stop_work();
    const QString old = file + QStringLiteral(".old");
    if (QFile::exists(old) && !QFile::remove(old))
        return;
    if (!QFile::copy(file, old) || !QFile::remove(file))
        return;
    show_table(nullptr, false);
    m_tablePath = file;
}

void frmDataList::cmdPrint_Click()
{
    std::unique_ptr<views::QtPrinter> printer = views::SelectPrinter(QStringLiteral("Arial"), this);
    if (printer)
        PrintSummary(*printer);
}

void frmDataList::PrintSummary(Printer& p) { printReport(p, rowCount()); }

void frmDataList::printReport(Printer& p, qint64 count)
{
    // The rows as they are now, whatever a reading ending meanwhile shows.
    const std::shared_ptr<const LogTable> table = m_table;
    std::unique_ptr<LogRowReader> reader = table ? std::make_unique<LogRowReader>(table->index) : nullptr;
    count = table ? std::min<qint64>(count, qint64(table->order.size())) : 0;
    try {
        p.setFontSize(10);
        const double limit = std::floor(0.9 * p.scaleHeight());
        p.endLine();
        p.endLine();
        p.setFontBold(true);
        p.tab(5);
        p.print(QStringLiteral("Action Report for ") + QSysInfo::machineHostName());
        p.tab(75);
        p.print(generalDate(now()));
        p.endLine();
        p.setFontBold(false);
        for (int i = 0; i < 3; ++i)
            p.endLine();
        for (int i = 0; i < 6; ++i) {
            p.tab(kHeadingColumns[i]);
            p.print(QString::fromLatin1(kReportHeadings[i]));
        }
        p.endLine();
        // The rule at the foot of the headings' line; the rows follow at once.
        const double y = p.currentY();
        p.drawLine(5, y, 0.8 * p.scaleWidth(), y + 10);
        for (qint64 r = 0; r < count; ++r) {
            const LogRow& row = reader->row(table->order[size_t(r)]);
            for (int i = 0; i < 5; ++i) {
                p.tab(kRowColumns[i]);
                p.print(row[size_t(i)]);
            }
            p.endLine();
            p.endLine();
            if (p.currentY() >= limit) {
                p.endLine();
                p.tab(50);
                p.print(QStringLiteral("Page ") + QString::number(p.page()));
                p.endLine();
                p.newPage();
                p.endLine();
                p.print(QStringLiteral("Action Summary - continued"));
                p.tab(75);
                p.print(generalDate(now()));
                p.endLine();
                p.endLine();
                p.endLine();
            }
        }
        p.setCurrentY(limit);
        p.endLine();
        p.setCurrentX(std::floor(0.45 * p.scaleWidth()));
        p.print(QStringLiteral("<End of Report>"));
        p.endLine();
        p.endDoc();
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Couldn't print Summary document. Err:") + QString::number(data::gErr.number)
              + QStringLiteral(" desc:") + data::gErr.description);
        data::gErr.clear();
        try {
            p.killDoc();
        } catch (const std::exception&) {
            // the document is gone either way
        }
    }
}

} // namespace rln
