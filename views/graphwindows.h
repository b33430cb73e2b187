#pragma once
// The graph windows, child windows of the main window whose names begin
// with "frmGph": one field of every client (frmGphClients, any number of
// them), the differences and the drift of the time-setting results
// (frmGphDiff, frmGphDrift) and the setting history from the
// synchronisation log (frmGphHist). The main window hands each its client
// choice (sIP) and client list and calls redraw after every run; every
// redraw builds the bars again from the data as it is then. A click on a
// graph opens the options on their Graph tab.
#include "data/value.h"
#include "views/graphcontrol.h"

#include <QWidget>

namespace rln {

class MainForm;
class colClients;
class colSyncs;

class GraphWindow : public QWidget {
    Q_OBJECT
public:
    // The client shown: a client key or "<all>".
    QString sIP;
    colClients* myClients = nullptr;
    // The window that opens the options (the main window).
    MainForm* myMain = nullptr;

    // Draws the graph again from the members' data.
    virtual void redraw() = 0;

    views::GraphControl* gph = nullptr;
    // The image key of the window's icon ("" for the design icon).
    QString iconKey() const { return m_iconKey; }
    // The design size, at which titles, bars and labels show.
    QSize sizeHint() const override { return QSize(360, 240); }

protected:
    GraphWindow(const QString& name, const QString& caption, const QColor& color, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    // The first showing: the window's load.
    virtual void Form_Load() { redraw(); }
    // The window's icon from the client tree's images.
    void setIconKey(const QString& key);

private:
    void gph_Click();
    bool m_loaded = false;
    QString m_iconKey;
};

// One field of every client as one bar per client.
class frmGphClients : public GraphWindow {
    Q_OBJECT
public:
    explicit frmGphClients(QWidget* parent = nullptr);

    // Bar style: 3-D bars when set, flat ones when not.
    bool bignore0 = true;
    // The field drawn ("sglTimeDiffSec", "lContactDelaymsec", ...).
    QString sDataField;
    // 0: clients labelled by IP address, else by IP name.
    qint16 nKeyField = 0;

    void redraw() override;

    // The field names in the order of their digits 0 to A.
    static const QStringList& fieldNames();

private:
    void init_graph();
    void graph_clients();
};

// The differences (frmGphDiff) or the drift (frmGphDrift) of the time-setting
// results of one client among all results recorded, or of every client's
// last setting for "<all>".
class frmGphSyncs : public GraphWindow {
    Q_OBJECT
public:
    enum class Kind { Difference, Drift };
    frmGphSyncs(Kind kind, QWidget* parent = nullptr);

    colSyncs* mySyncs = nullptr;
    void redraw() override;
    Kind kind() const { return m_kind; }

private:
    // The label step and value title for a number of points.
    void init_graph(int points);
    void graph_syncs();
    void graph_clients();
    // Writes a point with the difference or the drift, as the window draws.
    void plot(int point, const QString& label, double difference, float drift, const QString& traceEnd);
    Kind m_kind;
    // The number of points of the last set-up.
    int m_points = 0;
};

class frmGphDiff : public frmGphSyncs {
    Q_OBJECT
public:
    explicit frmGphDiff(QWidget* parent = nullptr) : frmGphSyncs(Kind::Difference, parent) {}
};

class frmGphDrift : public frmGphSyncs {
    Q_OBJECT
public:
    explicit frmGphDrift(QWidget* parent = nullptr) : frmGphSyncs(Kind::Drift, parent) {}
};

// The newest settings of the synchronisation log: of one client, labelled by
// their date or time, or of all clients, labelled by the client.
class frmGphHist : public GraphWindow {
    Q_OBJECT
public:
    explicit frmGphHist(QWidget* parent = nullptr);
    void redraw() override;

protected:
    void Form_Load() override;

private:
    int load_hist_data();
    void do_graph_col();
    void graph_data_point(int point, Date d, Date t, double value);
    QString m_lastFile;
    qint16 m_lastPoints = 0;
};

} // namespace rln
