#pragma once
// The console's engine: the engine core (engine/enginecore.h) with what the
// console shows of it through its ConsoleView (the client tree, the control
// panel, the pointer, the graph and data windows), and what only the console
// does: Wake-on-LAN, the data window that follows the function, the schedule
// chosen through the open-file dialog, the re-listing of the domain's
// computers. It runs without any widget on a recording view.
#include "engine/enginecore.h"

#include <QHash>
#include <QSet>
#include <functional>

namespace rln {

class ConsoleView;
class DataListView;
class FileOpenDialog;

class ConsoleEngine : public EngineCore {
    Q_OBJECT

public:
    explicit ConsoleEngine(ConsoleView& view, QObject* parent = nullptr);
    ~ConsoleEngine() override;

    WolSender& wolSender() { return *m_wol; }
    // The data window, opened by the provider when needed; none: no window.
    void setDataWindow(std::function<DataListView*()> provider) { m_dataWindow = std::move(provider); }
    // The open-file dialog of the main window.
    void setFileDialog(FileOpenDialog* dialog) { m_fileDialog = dialog; }

    // ---- EngineHost ----
    // Starts a run of the current function on the client chosen in the
    // combo; while a poll runs (the button reads "Stop") it ends the poll.
    void cmdManual_Click() override;
    void Set_Time_Display(Date next) override;
    void NewSecond() override;
    void NewMinute() override;
    QString DoWOL(const QString& host, const QString& key, const QString& args) override;
    void redraw_client_forms() override;
    TextControl& cboClients() override;
    CaptionControl& cmdManual() override;
    TextControl& txtCommand() override;
    OptionArray& optCntrlFunc() override;
    OptionArray& optSetting() override;
    CaptionControl& lblSettingTime() override;
    CaptionControl& lblSystemTime() override;
    void setMousePointer(int shape) override;
    QString Name() const override { return QStringLiteral("frmMDIMain"); }

    QString do_WOL(const QString& broadcast, const QString& local, const QString& mac, QString& message);
    // Gives every client that is not Inactive the mark (the start of a run).
    void reset_tree_icons(ClientMark mark);
    // Points the data window at the log of the current function and redraws
    // it; a function that writes no log opens no window.
    void show_data_list();
    // Shows the data window when DisplayGraphData is on, else closes it.
    void show_data_view();
    // The schedule-open routine; true when the file chosen was read into
    // the schedule and became the schedule file.
    bool do_open_collect(const QString& sOrigFile);
    void txtCommand_Change();
    // The operator chose a function or a setting mode: what the runs after
    // it do is his new choice, and a run that shuts down every client asks
    // again.
    void armingChanged() { ++m_armings; }

protected:
    void clientChanged(const QString& key, ClientValues values) override;
    bool showClientMark(const QString& key, ClientMark mark) override;
    void outcome(const Outcome& outcome) override;
    void clientsAdded() override;
    void clientListChanged() override;
    QString warningProduct() const override { return QStringLiteral("Rallion"); }
    QString failure_key(const QString& key) override;
    bool tree_shows_clients() const override;
    bool offersWakeOnLan() const override { return true; }
    bool offersShutdown() const override { return true; }
    // A run that shuts down every client asks first, and goes only on Yes.
    // The answer holds for what the run belongs to (a timed mode with its
    // argument, or a schedule event) until the operator chooses again; a
    // run started by hand asks each time.
    bool confirm_run(Function function, const QString& client, const QString& arming) override;

private:
    ConsoleView& m_view;
    WolSender* m_wol = nullptr;
    std::function<DataListView*()> m_dataWindow;
    FileOpenDialog* m_fileDialog = nullptr;
    // Minutes counted while all computers of the domain are shown.
    qint16 m_minuteCounter = 0;
    // The operator's choices of function and mode so far, and his answers
    // about shutting down every client, by what the runs belong to.
    quint64 m_armings = 0;
    QHash<QString, bool> m_shutdownAnswers;
    QSet<QString> m_asking;
};

} // namespace rln
