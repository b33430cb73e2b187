#include "views/graphwindows.h"

#include "data/clients.h"
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/history.h"
#include "data/options.h"
#include "data/syncs.h"
#include "views/mainform.h"

#include <QIcon>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

namespace rln {

namespace {

const QString kAll = QStringLiteral("<all>");

bool allClients(const QString& selection) { return selection.isEmpty() || selection == kAll; }

// Every n-th label: the longer the row of bars, the fewer labels.
int labelStep(int points, int twoFrom)
{
    return points >= 27 ? 3 : points >= twoFrom ? 2 : 1;
}

// Runs one step of a set-up or plotting pass; an error is reported as
// information (no box) and the pass goes on.
void step(const QString& message, const QString& origin, const QString& procedure, qint16 number,
          const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        data::takeError(e);
        report_error(1, message, data::gErr.number, origin, procedure, number);
        data::gErr.clear();
    }
}

// A result's time as its label: with few points the day as well.
QString resultTimeLabel(Date t, int points)
{
    if (points >= 4)
        return formatDate(t, QStringLiteral("hh:nn"));
    if (data::gShortDateMDY)
        return formatDate(t, QStringLiteral("m/d hh:nn"));
    return shortDate(t) + formatDate(t, QStringLiteral(" hh:nn"));
}

struct ClientField {
    QString name;
    QString title;
    QString valueTitle;
    QString icon;
    std::function<double(const cClient&, Date)> value;
};

// The day the date bars count from: now to the nearest whole day (a half to
// the even day), less one; so before noon a date of today draws 1.xx, after
// noon 0.xx.
Date referenceDay() { return Date(roundHalfEven(now().serial()) - 1.0); }

// A date as days from the reference day; a date never set draws 0.
double daysFrom(Date d, Date reference)
{
    const double days = d - reference;
    return days < -365.0 ? 0.0 : days;
}

const QList<ClientField>& clientFields()
{
    static const QList<ClientField> fields{
        {QStringLiteral("sglTimeDiffSec"), QStringLiteral("Time Difference"), QStringLiteral("Seconds"),
         QStringLiteral("TimeDiff"), [](const cClient& c, Date) { return double(c.sglTimeDiffSec()); }},
        {QStringLiteral("lContactDelaymsec"), QStringLiteral("Delay Time"), QStringLiteral("msec"),
         QStringLiteral("Contacts"), [](const cClient& c, Date) { return double(c.lContactDelaymsec()); }},
        {QStringLiteral("nContactCount"), QStringLiteral("Contact Count"), QStringLiteral("contacts"),
         QStringLiteral("Contacts"), [](const cClient& c, Date) { return double(c.nContactCount()); }},
        {QStringLiteral("dContactDate"), QStringLiteral("Last Contact"), QStringLiteral("(days)"),
         QStringLiteral("Contacts"), [](const cClient& c, Date r) { return daysFrom(c.dContactDate(), r); }},
        {QStringLiteral("nStatus"), QStringLiteral("Status"), QStringLiteral("(status)"), QStringLiteral("Status"),
         [](const cClient& c, Date) { return double(c.nStatus()); }},
        {QStringLiteral("dStatusDate"), QStringLiteral("Status Date"), QStringLiteral("(days)"),
         QStringLiteral("Status"), [](const cClient& c, Date r) { return daysFrom(c.dStatusDate(), r); }},
        {QStringLiteral("nClientType"), QStringLiteral("Client Type"), QStringLiteral("(type)"), QString(),
         [](const cClient& c, Date) { return double(c.nClientType()); }},
        {QStringLiteral("uLastSettingDiff"), QStringLiteral("Last Setting Difference"), QStringLiteral("seconds"),
         QStringLiteral("SetTime"), [](const cClient& c, Date) { return double(c.uLastSettingDiff()); }},
        {QStringLiteral("dLastSettingDate"), QStringLiteral("Last Setting"), QStringLiteral("(days)"),
         QStringLiteral("SetTime"), [](const cClient& c, Date r) { return daysFrom(c.dLastSettingDate(), r); }},
        {QStringLiteral("uAccuracy"), QStringLiteral("Accuracy"), QStringLiteral("seconds/day"),
         QStringLiteral("Accuracy"), [](const cClient& c, Date) { return double(c.uLastSettingAccuracy()); }},
        {QStringLiteral("dLastChecked"), QStringLiteral("Date Last Checked"), QStringLiteral("(days)"),
         QStringLiteral("TimeDiff"), [](const cClient& c, Date r) { return daysFrom(c.dTimeDiffDate(), r); }},
    };
    return fields;
}

const ClientField* findField(const QString& name)
{
    for (const ClientField& f : clientFields())
        if (f.name == name)
            return &f;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Shared behaviour

GraphWindow::GraphWindow(const QString& name, const QString& caption, const QColor& color, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
    setWindowTitle(caption);
    gph = new views::GraphControl(this);
    gph->setObjectName(QStringLiteral("gph"));
    gph->setBarColor(color);
    gph->setCategoryTitle(QStringLiteral("<readings>"));
    connect(gph, &views::GraphControl::clicked, this, &GraphWindow::gph_Click);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gph);
    resize(sizeHint());
}

void GraphWindow::showEvent(QShowEvent* event)
{
    if (!m_loaded) {
        m_loaded = true;
        // The graph shows its design titles, with no bars, until the window
        // draws its own.
        gph->draw();
        Form_Load();
    }
    QWidget::showEvent(event);
}

void GraphWindow::setIconKey(const QString& key)
{
    m_iconKey = key;
    // The console links the tree's images; without them the icon stays empty.
    setWindowIcon(QIcon(QStringLiteral(":/icons/tree/") + key + QStringLiteral(".png")));
}

void GraphWindow::gph_Click()
{
    if (myMain)
        myMain->mnuOptions_Click(5);
}

// ---------------------------------------------------------------------------
// Client values

frmGphClients::frmGphClients(QWidget* parent)
    : GraphWindow(QStringLiteral("frmGphClients"), QStringLiteral("Client Differences"), QColor(0x1F, 0x5F, 0xAF),
                  parent)
{
    gph->setGraphTitle(QStringLiteral("Client Accuracy"));
}

const QStringList& frmGphClients::fieldNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const ClientField& f : clientFields())
            n << f.name;
        return n;
    }();
    return names;
}

void frmGphClients::redraw()
{
    init_graph();
    graph_clients();
}

void frmGphClients::init_graph()
{
    const auto fail = [this](const std::function<void()>& f) {
        step(QStringLiteral("Client init graph error"), objectName(), QStringLiteral("init_graph"), 253, f);
    };
    // Every client that is in the list now has its bar.
    fail([&] { gph->setNumPoints(myClients ? myClients->Count() : 0); });
    fail([&] { gph->setBars3D(bignore0); });
    fail([&] { gph->setLabelStep(labelStep(gph->numPoints(), 14)); });
    fail([&] {
        if (const ClientField* f = findField(sDataField)) {
            gph->setGraphTitle(f->title);
            gph->setValueTitle(f->valueTitle);
            if (!f->icon.isEmpty())
                setIconKey(f->icon);
        }
        setWindowTitle(gph->graphTitle());
    });
    fail([&] {
        if (nKeyField == 0)
            gph->setCategoryTitle(QStringLiteral("IP"));
        else if (nKeyField == 1)
            gph->setCategoryTitle(QStringLiteral("Client"));
    });
}

void frmGphClients::graph_clients()
{
    step(QStringLiteral("Client init graph error"), objectName(), QStringLiteral("init_graph"), 254, [&] {
        const Date reference = referenceDay();
        const ClientField* field = findField(sDataField);
        if (!field && data::gDebug)
            debug_log(QStringLiteral("Unknown data field: ") + sDataField);
        int i = 0;
        if (myClients)
            for (const ClientPtr& c : *myClients) {
                ++i;
                const QString label = nKeyField != 0 ? c->sIPname() : c->sIPAddr();
                // A field the window does not know gives labels and no values.
                if (field)
                    gph->setPoint(i, label, field->value(*c, reference));
                else
                    gph->setLabel(i, label);
            }
    });
    gph->draw();
}

// ---------------------------------------------------------------------------
// Differences and drift

frmGphSyncs::frmGphSyncs(Kind kind, QWidget* parent)
    : GraphWindow(kind == Kind::Difference ? QStringLiteral("frmGphDiff") : QStringLiteral("frmGphDrift"),
                  kind == Kind::Difference ? QStringLiteral("Current Settings") : QStringLiteral("Clock Drift"),
                  kind == Kind::Difference ? QColor(0x2E, 0x8B, 0x57) : QColor(0xD2, 0x69, 0x1E), parent),
      m_kind(kind)
{
    gph->setGraphTitle(kind == Kind::Difference ? QStringLiteral("Setting Difference") : QStringLiteral("Clock Drift"));
    setIconKey(QStringLiteral("SetTime"));
}

void frmGphSyncs::redraw()
{
    // One point per result recorded (of every client) for one client, one
    // per client for "<all>". (Before the main window hands over its choice,
    // the empty text chooses no client: the results are counted, none drawn.)
    const bool all = sIP == kAll;
    const int n = all ? (myClients ? myClients->Count() : 0) : (mySyncs ? mySyncs->Count() : 0);
    if (n >= 2 && n != m_points) {
        m_points = n;
        init_graph(n);
    } else if (n < 2 && m_points == 0) {
        // Too few points, and none drawn yet: nothing to draw.
        return;
    }
    // Each drawing starts from empty points, so that a point this pass does
    // not write shows nothing: never another client's value, or one of a
    // drawing before. With too few points, a picture drawn before shows
    // another choice or results and clients no longer there: it goes.
    if (m_kind == Kind::Difference)
        setWindowTitle(all ? QStringLiteral("Current Settings") : QStringLiteral("Current Settings for ") + sIP);
    gph->setNumPoints(n >= 2 ? n : 0);
    if (n >= 2) {
        if (m_kind == Kind::Difference && data::gDebug)
            debug_log(QStringLiteral("Graphing collection of Syncs for Diff: "));
        if (all)
            graph_clients();
        else
            graph_syncs();
    }
    gph->draw();
}

void frmGphSyncs::init_graph(int points)
{
    if (m_kind == Kind::Difference) {
        gph->setLabelStep(labelStep(points, 14));
        gph->setValueTitle(QStringLiteral("Difference (seconds)"));
    } else {
        if (data::gDebug)
            debug_log(QStringLiteral("Graphing collection of Syncs for drift: "));
        gph->setLabelStep(1);
        gph->setValueTitle(QStringLiteral("Drift (seconds/day)"));
    }
}

void frmGphSyncs::graph_syncs()
{
    // The client's differences take the points from the first on; each of its
    // drifts keeps the place its result has among all results.
    int k = 0;
    int p = 0;
    for (const SyncPtr& s : *mySyncs) {
        ++p;
        if (s->SyncServer() != sIP)
            continue;
        ++k;
        plot(m_kind == Kind::Difference ? k : p, resultTimeLabel(s->SyncLocalTime(), gph->numPoints()),
             s->SyncDifferenceSec(), s->SyncAccuracy(),
             QStringLiteral(" Time: ") + formatDate(s->SyncLocalTime(), QStringLiteral("hh:nn")));
    }
}

void frmGphSyncs::graph_clients()
{
    int i = 0;
    for (const ClientPtr& c : *myClients)
        plot(++i, c->sKey(), c->uLastSettingDiff(), c->uLastSettingAccuracy(), QStringLiteral(" Server: ") + c->sKey());
}

void frmGphSyncs::plot(int point, const QString& label, double difference, float drift, const QString& traceEnd)
{
    if (m_kind == Kind::Difference) {
        gph->setPoint(point, label, difference);
        return;
    }
    // Whole seconds a day, rounded down (1.9 draws 1, -0.5 draws -1); the
    // trace keeps the fraction.
    gph->setPoint(point, label, intFloor(drift));
    if (data::gDebug)
        debug_log(QStringLiteral(" Accuracy: ") + formatNumber(drift, QStringLiteral("0.0")) + QStringLiteral("  sec/day")
                  + traceEnd);
}

// ---------------------------------------------------------------------------
// Setting history

frmGphHist::frmGphHist(QWidget* parent)
    : GraphWindow(QStringLiteral("frmGphHist"), QStringLiteral("Previous Settings"), QColor(0x6A, 0x5A, 0xCD), parent)
{
    gph->setGraphTitle(QStringLiteral("Setting History"));
    setIconKey(QStringLiteral("SetTime"));
}

void frmGphHist::Form_Load()
{
    if (sIP.isEmpty())
        sIP = kAll;
    if (load_hist_data() > 0)
        do_graph_col();
}

void frmGphHist::redraw()
{
    if (load_hist_data() > 0)
        do_graph_col();
}

int frmGphHist::load_hist_data()
{
    const COptions& o = data::gOptions();
    const qint16 points = o.SyncDataPoints();
    const QString file = o.LoggingFileName();
    const bool all = allClients(sIP);
    const bool changed = file != m_lastFile || points != m_lastPoints;
    if (changed)
        trace(QStringLiteral("Data points or log file has changed"));
    // The history is the log's: read again at every drawing, so that the
    // settings of the last run are in it.
    if (file_exists(file)) {
        data::gHistory().ReadInFile(3, file, all ? kAll : sIP);
        m_lastFile = file;
        m_lastPoints = points;
    } else if (!changed) {
        // The log read before is gone: the clients' own last checks, for the
        // client chosen now, rather than another client's settings.
        trace(all ? QStringLiteral("read in all") : QStringLiteral("no change in number of points or log file"));
        if (myClients)
            data::gHistory().ReadInClients(*myClients, all ? kAll : sIP);
        else
            data::gHistory().ReadInClients(colClients(), all ? kAll : sIP);
    }
    return m_lastPoints;
}

void frmGphHist::do_graph_col()
{
    const COptions& o = data::gOptions();
    const colHistSettings& history = data::gHistory();
    const bool skip = o.GraphHistIgnore0();
    const bool all = allClients(sIP);
    int n = 0;
    if (all) {
        n = skip ? history.CountNonZero() : (myClients ? int(myClients->Count()) : 0);
    } else {
        n = o.SyncDataPoints();
        if (skip && history.Count() < n)
            n = int(history.Count());
        else if (!skip && history.CountNonZero() < n)
            n = history.CountNonZero();
    }
    if (n > 1) {
        step(QStringLiteral("hist init graph error"), QStringLiteral("frmGraphHist"), QStringLiteral("init_graph"), 243,
             [&] {
                 gph->setNumPoints(n);
                 // The skip flag also asks for 3-D bars.
                 gph->setBars3D(skip);
                 gph->setLabelStep(labelStep(n, 21));
                 gph->setValueTitle(QStringLiteral("Difference (seconds)"));
                 gph->setGraphTitle(all ? QString() : sIP);
             });
    } else {
        // The set-up before stays; its points are emptied, so that nothing of
        // an earlier drawing is left where this one writes nothing. The title
        // names the client drawn now, not the one chosen before.
        gph->setNumPoints(gph->numPoints());
        gph->setGraphTitle(all ? QString() : sIP);
    }
    step(QStringLiteral("hist graphing error"), QStringLiteral("frmGraphHist"), QStringLiteral("do_graph_col"), 241, [&] {
        if (all) {
            // Each setting at its place in the history; a place beyond the
            // graph's points is not drawn.
            for (qint32 i = 1; i <= history.Count(); ++i) {
                const HistPtr p = history.Item(qint64(i));
                if (skip && p->SetDiff() == 0.0f)
                    continue;
                step(QStringLiteral("hist graphing Server point error"), QStringLiteral("frmGraphHist"),
                     QStringLiteral("graph_data_point"), 242,
                     [&] { gph->setPoint(int(i), p->SetServer(), roundHalfEven(p->SetDiff())); });
            }
            return;
        }
        // The newest setting at the right; a skipped setting leaves its place
        // empty.
        int k = 0;
        for (qint32 i = history.Count(); i >= 1 && k < n; --i, ++k) {
            const HistPtr p = history.Item(qint64(i));
            if (skip && p->SetDiff() == 0.0f)
                continue;
            graph_data_point(n - k, p->SetDate(), p->SetTime(), roundHalfEven(p->SetDiff()));
        }
    });
    gph->draw();
}

void frmGphHist::graph_data_point(int point, Date d, Date t, double value)
{
    step(QStringLiteral("hist graphing point error"), QStringLiteral("frmGraphHist"), QStringLiteral("graph_data_point"),
         242, [&] {
             const int count = gph->numPoints();
             QString label;
             if (count >= 4) {
                 if (formatDate(d, QStringLiteral("m/d/yyyy")) == formatDate(today(), QStringLiteral("m/d/yyyy")))
                     label = formatDate(t, QStringLiteral("hh:nn"));
                 else
                     label = data::gShortDateMDY ? formatDate(d, QStringLiteral("m/d")) : shortDate(d);
             } else if (data::gShortDateMDY) {
                 label = formatDate(d, QStringLiteral("m/d")) + formatDate(t, QStringLiteral(" hh:nn"));
             } else {
                 label = shortDate(d) + QLatin1Char(' ') + formatDate(t, QStringLiteral("hh:nn"));
             }
             gph->setPoint(point, label, value);
         });
}

} // namespace rln
