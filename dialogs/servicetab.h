#pragma once
// The Service tab of the options dialog: the service's status in a coloured
// label, refreshed every five seconds once the tab has been shown, and
// Start (or Continue), Stop, Pause (or Continue), Status, Register (or
// Re-register) and Advanced (no action). Its focus help texts go to the
// dialog's status bar: a child of the dialog named "pnlStatus" (a status bar
// or a label), and the signal statusHelp.
#include <QWidget>
#include <deque>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace rln {

class ServiceTab : public QWidget {
    Q_OBJECT
public:
    explicit ServiceTab(QWidget* parent = nullptr);

    static constexpr int kRefreshMs = 5000;

    void cmdSvcRegister_Click();
    void cmdSvcStatus_Click();
    void cmdSvcStart_Click();
    void cmdSvcStop_Click();
    void cmdSvcPause_Click();
    void TimerSvc_Timer();

    // Every help text the buttons show in the window's status bar, under
    // every caption they take.
    QStringList helpTexts() const;

    // The code of the status or result shown last (3 before the first).
    qint16 statusCode() const { return m_code; }

    QLabel* Label2 = nullptr;
    QLabel* lblSvcName = nullptr;
    QLabel* lblSvcNote = nullptr;
    QLabel* lblSvc = nullptr;
    QLabel* lblSvcStatus = nullptr;
    QPushButton* cmdSvcStatus = nullptr;
    QPushButton* cmdSvcStart = nullptr;
    QPushButton* cmdSvcStop = nullptr;
    QPushButton* cmdSvcPause = nullptr;
    QPushButton* cmdSvcRegister = nullptr;
    QPushButton* cmdSvcOpt = nullptr;
    QTimer* TimerSvc = nullptr;

signals:
    void statusHelp(const QString& text);
    // The service's state (its status code and text) as read at each status
    // request and after each start, stop, pause, continue and registration,
    // while the label shows the outcome of a control until the refresh.
    void serviceState(qint16 code, const QString& status);

protected:
    // Selecting the tab asks for the status.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showResult(const QString& text, qint16 code);
    // Runs one operation of the tab, or, while another runs, once it ended.
    void runAlone(const std::function<void()>& operation);
    // Start, stop, pause or continue: the call, its result, the state.
    void control(const std::function<QString(qint16&)>& call);
    void registerService();
    // Reads the service's state after a control and reports it.
    void reportState();
    QString helpText(QPushButton* button) const;
    static QString registerHelp(const QString& caption);
    qint16 m_code = 3;
    bool m_busy = false;
    std::deque<std::function<void()>> m_waiting;
};

} // namespace rln
