#pragma once
// The client test window (frmServerTest): checks one client by hand, row by
// row: its name resolves, it answers an ICMP echo, and its client module
// answers the time request "T+" ("NIST") over TCP. Each row shows pass or
// fail with a remark; the status bar sums up. Nothing it finds is stored.
#include "data/timeserver.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTcpSocket;
class QTimer;

namespace rln {

class COptions;
class frmMDIMain;

namespace console {
class ComboText;
}

class frmServerTest : public QWidget {
    Q_OBJECT
public:
    explicit frmServerTest(QWidget* parent = nullptr);
    ~frmServerTest() override;

    // The entry under test; the opener fills it before the window loads.
    cTS myTimeServer;
    // Handed in by the opener.
    COptions* myoptions = nullptr;
    QPointer<frmMDIMain> myMain;
    // Whether the client, the protocol or the port differ from the entry;
    // taken when the window closes.
    bool bServerChange = false;
    bool serverChanged() const;

    static constexpr int kRows = 3;

    // What a reply to the time request says: passed or not, and the remark.
    struct Outcome {
        bool passed = false;
        QString remark;
    };
    // The client module's reply passes when it holds "NIST" or "OK".
    static Outcome evaluate_reply(const QByteArray& reply);

    // Loads the window from the entry (once; the opener calls it).
    void Form_Load();
    // The client box as fill_cbo fills it.
    console::ComboText& clientList();
    // Clears the results of every row; with a value, sets every Test box.
    void do_reset(std::optional<bool> value = std::nullopt);

    void cmdTest_Click();
    void cmdCancel_Click();
    void cmdtoggleAll_Click();
    void cmdExit_Click();
    void cmdHelp_Click();
    void cboTSProtocol_Click();
    // Closing: the entry takes the client, protocol and port when they changed.
    void Form_Unload();
    // The save question's Yes: the entry becomes the options' time server
    // (apply_server_test), and the options are saved and announced.
    bool save_server_test();

    int currentRow() const { return m_currentRow; }
    bool running() const { return m_running; }
    QString statusText() const;
    // The check row 2 makes ("NIST").
    QString rowProtocol() const;

    // The controls.
    QComboBox* cboClients = nullptr;
    QComboBox* cboTSProtocol = nullptr;
    QLineEdit* txtTSPort = nullptr;
    QLabel* imgTSprotocol = nullptr;
    QList<QCheckBox*> chkTest;
    QList<QLabel*> lblProtc;
    QList<QLabel*> lblTU;
    QList<QLineEdit*> txtPort;
    QList<QCheckBox*> chkPass;
    QList<QCheckBox*> chkFail;
    QList<QLabel*> lblRemarks;
    QLabel* lblIP = nullptr;
    QPushButton* cmdtoggleAll = nullptr;
    QPushButton* cmdTest = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;
    QPushButton* cmdExit = nullptr;
    QLabel* lblTO = nullptr;
    QScrollBar* scrollTO = nullptr;
    QLabel* pnlStatus = nullptr;

signals:
    // The run ended: the summary is in the status bar.
    void runEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape is Exit, as in every other window of its own.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void init_test_rows();
    void load_server_settings(qint32 port);
    void showProtocolIcon(const QString& protocol);
    void run_tests();
    void test_resolve();
    void test_ping();
    // Starts row 2; false when the run goes on with the next row at once.
    // Sends "T+" only when the options' ServerFormat is 0.
    bool connect_tcp_test();
    void replyArrived();
    void replyFailed(const QString& description);
    void tmrServer_Timer();
    void endRow2();
    void closeSockets();
    void setStatus(const QString& text);
    void setResult(int row, bool passed, const QString& remark);
    QString helpTextOf(QObject* control) const;
    // The status line as wide as the longest help text of the controls.
    void fitStatusToHelp();

    bool m_loaded = false;
    int m_currentRow = 0;
    bool m_cancel = false;
    bool m_running = false;
    QTimer* tmrServer = nullptr;
    QTcpSocket* m_tcp = nullptr;
    QByteArray m_reply;
    console::ComboText* m_clientList = nullptr;
};

} // namespace rln
