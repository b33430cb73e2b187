#include "views/datalist.h"

#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/printer.h"
#include "data/prompt.h"
#include "data/recordfile.h"
#include "data/settingsstore.h"
#include "data/synclogreader.h"
#include "views/printerchoice.h"

#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace rln {

namespace {

const QString kFormName = QStringLiteral("frmDataList");
const QString kCrLf = QStringLiteral("\r\n");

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

// The list sorts by the cell texts, without regard to case, as a list
// control of the desktop does.
class TextItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

// The report's layout by the kind of log: the title, the column headings
// and the heading of a continued page.
struct ReportLayout {
    QString title;
    QStringList headings;
    QString continued;
};

const ReportLayout kActionReport{QStringLiteral("Action Report for "),
                                 {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Function"),
                                  QStringLiteral("Result"), QStringLiteral("Client"), QStringLiteral("Command")},
                                 QStringLiteral("Action Summary - continued")};
const ReportLayout kSyncReport{QStringLiteral("Synchronization Report for "),
                               {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Difference"),
                                QStringLiteral("Accuracy"), QStringLiteral("Status"), QStringLiteral("Client")},
                               QStringLiteral("Synchronization Summary - continued")};
const int kHeadingColumns[] = {5, 15, 28, 45, 55, 75};
const int kRowColumns[] = {5, 28, 45, 55, 75};

} // namespace

frmDataList::frmDataList(QWidget* parent) : QWidget(parent)
{
    setObjectName(kFormName);
    setWindowTitle(QStringLiteral("Data"));
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setFrameShape(QFrame::Box);
    ListView1->setColumnCount(5);
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setSortIndicatorShown(true);
    ListView1->header()->setStretchLastSection(false);
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, &frmDataList::ColumnClick);

    auto button = [this](const QString& caption, const QString& name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setFixedWidth(74);
        return b;
    };
    cmdClear = button(QStringLiteral("&Clear"), QStringLiteral("cmdClear"));
    cmdPrint = button(QStringLiteral("&Print"), QStringLiteral("cmdPrint"));
    cmdPreview = button(QStringLiteral("Pre&view"), QStringLiteral("cmdPreview"));
    cmdOK = button(QStringLiteral("Cl&ose"), QStringLiteral("cmdOK"));
    cmdOK->setToolTip(QStringLiteral("Return to main screen."));
    cmdPreview->setToolTip(QStringLiteral("Show the printed report's pages."));
    connect(cmdClear, &QPushButton::clicked, this, &frmDataList::cmdClear_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &frmDataList::cmdPrint_Click);
    connect(cmdPreview, &QPushButton::clicked, this, &frmDataList::cmdPreview_Click);
    connect(cmdOK, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {cmdClear, cmdPrint, cmdPreview, cmdOK})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(ListView1, 1);
    layout->addLayout(buttons);
    resize(398, 216);
}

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
    ListView1->clear();
    set_columns();
}

void frmDataList::Form_Unload()
{
    if (!m_loaded || m_unloaded)
        return;
    m_unloaded = true;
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
    ListView1->clear();
    read_log(sDataFileName);
    apply_sort();
    set_columns();
}

void frmDataList::Form_Activate()
{
    // Before its first use the window has nothing to show.
    if (!m_loaded)
        return;
    ListView1->clear();
    if (read_log(sDataFileName))
        apply_sort();
    set_columns();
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

bool frmDataList::read_log(const QString& fileName)
{
    if (!file_exists(fileName)) {
        if (sLogType == QLatin1String("ACTION"))
            PrintActionHeader(fileName, 1);
        else if (sLogType == QLatin1String("SYNC"))
            PrintSyncHeader(fileName, 1);
        else
            trace(QStringLiteral("Unknown Log type"));
    }
    LineFile file(fileName);
    qint32 number = 0;
    QString description;
    if (!file.open(&number, &description)) {
        read_failed(fileName, number, description);
        return false;
    }
    bool headerSeen = false;
    int dropLines = 0;
    // A synchronisation line waits for the next one: an older file may have
    // a time too long for its column, and the record's other columns then
    // stand on the line after it.
    std::optional<QString> held;
    auto add_sync_row = [&](const QString& timeText, const QString& columns) {
        const QStringList time = timeText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Runs of blanks count as one separator; missing values stay empty.
        const QStringList values = columns.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        add_row(time.value(0), time.mid(1).join(QLatin1Char(' ')), values.value(0), values.value(1), values.value(2),
                values.value(3));
    };
    auto flush_held = [&] {
        if (held)
            add_sync_row(held->left(kSyncLogTimeWidth), held->mid(kSyncLogTimeWidth));
        held.reset();
    };
    QString line;
    try {
        while (file.next(line)) {
            if (dropLines > 0) {
                --dropLines;
                continue;
            }
            if (!headerSeen) {
                if (line.left(15) == QLatin1String("Synchronization")) {
                    m_kind = LogKind::Sync;
                    setWindowTitle(QStringLiteral("Synchronization Log"));
                } else if (line.left(6) == QLatin1String("Action")) {
                    m_kind = LogKind::Action;
                    setWindowTitle(QStringLiteral("Action Log"));
                } else {
                    continue;
                }
                // The column titles and the rule under them.
                dropLines = 2;
                headerSeen = true;
                continue;
            }
            if (line.isEmpty())
                continue;
            if (m_kind == LogKind::Sync) {
                if (held && isSyncLogContinuation(line)) {
                    add_sync_row(*held, line.mid(kSyncLogTimeWidth));
                    held.reset();
                    continue;
                }
                flush_held();
                // A line that starts with a blank or a lone character holds no record.
                if (line.split(QLatin1Char(' ')).first().size() <= 1)
                    continue;
                held = line;
            } else {
                const std::vector<RecordField> fields = splitRecord(line);
                if (fields.size() != 5)
                    raiseError(err::InputPastEnd, QStringLiteral("Input past end of file"));
                const QString time = fieldText(fields[0]);
                if (time.isEmpty())
                    continue;
                add_row(time, QString(), fieldText(fields[1]), fieldText(fields[2]), fieldText(fields[3]),
                        fieldText(fields[4]));
            }
        }
        flush_held();
    } catch (const std::exception& e) {
        data::takeError(e);
        const qint32 n = data::gErr.number;
        const QString d = data::gErr.description;
        data::gErr.clear();
        read_failed(fileName, n, d);
        return false;
    }
    m_shownFailure.clear();
    return true;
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

void frmDataList::add_row(const QString& a, const QString& b, const QString& c, const QString& d, const QString& e,
                          const QString& f)
{
    auto* item = new TextItem(QStringList{a + QLatin1Char(' ') + b, c, d, e, f});
    if (syncLayout())
        for (int column = 2; column <= 4; ++column)
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    ListView1->addTopLevelItem(item);
}

QList<QStringList> frmDataList::rows() const
{
    QList<QStringList> out;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ListView1->topLevelItem(i);
        QStringList cells;
        for (int column = 0; column < 5; ++column)
            cells << item->text(column);
        out << cells;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Columns and sorting

bool frmDataList::syncLayout() const
{
    return sFuncCode == QLatin1String("S") || sFuncCode == QLatin1String("T") || sFuncCode == QLatin1String("F");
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
void setColumns(QTreeWidget* list, const Column (&columns)[5])
{
    QStringList titles;
    for (const Column& c : columns)
        titles << QString::fromLatin1(c.title);
    list->setHeaderLabels(titles);
    const int width = list->viewport()->width();
    for (int i = 0; i < 5; ++i) {
        list->headerItem()->setTextAlignment(i, (columns[i].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        // Its share of the list's width, and never less than its heading and
        // its widest cell take.
        list->resizeColumnToContents(i);
        list->setColumnWidth(i, std::max({24, list->columnWidth(i), int(std::lround(width * columns[i].factor))}));
    }
    list->setFrameShape(QFrame::Box);
}
} // namespace

void frmDataList::set_action_columns() { setColumns(ListView1, kActionColumns); }

void frmDataList::set_sync_columns() { setColumns(ListView1, kSyncColumns); }

void frmDataList::apply_sort()
{
    const Qt::SortOrder order = m_sortOrder == 1 ? Qt::DescendingOrder : Qt::AscendingOrder;
    ListView1->header()->setSortIndicator(m_sortKey, order);
    ListView1->sortItems(m_sortKey, order);
}

void frmDataList::ColumnClick(int column)
{
    m_sortKey = qBound(0, column, 4);
    m_sortOrder = m_sortOrder == 0 ? 1 : 0;
    apply_sort();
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
    const QString old = file + QStringLiteral(".old");
    if (QFile::exists(old) && !QFile::remove(old))
        return;
    if (!QFile::copy(file, old) || !QFile::remove(file))
        return;
    ListView1->clear();
}

void frmDataList::cmdPrint_Click()
{
    std::unique_ptr<views::QtPrinter> printer = views::SelectPrinter(QStringLiteral("Arial"), this);
    if (printer)
        PrintSummary(*printer);
}

void frmDataList::cmdPreview_Click()
{
    views::PreviewReport(QStringLiteral("Arial"), [this](views::QtPrinter& printer) { PrintSummary(printer); }, this);
}

void frmDataList::PrintSummary(Printer& p)
{
    const bool sync = m_kind == LogKind::Sync || (m_kind == LogKind::None && sLogType == QLatin1String("SYNC"));
    const ReportLayout& layout = sync ? kSyncReport : kActionReport;
    try {
        p.setFontSize(10);
        const double limit = std::floor(0.9 * p.scaleHeight());
        p.endLine();
        p.endLine();
        p.setFontBold(true);
        p.tab(5);
        p.print(layout.title + QSysInfo::machineHostName());
        p.tab(75);
        p.print(generalDate(now()));
        p.endLine();
        p.setFontBold(false);
        for (int i = 0; i < 3; ++i)
            p.endLine();
        for (int i = 0; i < 6; ++i) {
            p.tab(kHeadingColumns[i]);
            p.print(layout.headings[i]);
        }
        p.endLine();
        const double y = p.currentY();
        p.drawLine(5, y, 0.8 * p.scaleWidth(), y + 10);
        for (const QStringList& row : rows()) {
            for (int i = 0; i < 5; ++i) {
                p.tab(kRowColumns[i]);
                p.print(row[i]);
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
                p.print(layout.continued);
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
