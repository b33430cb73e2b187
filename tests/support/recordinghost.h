#pragma once
// A host form for tests: it offers every EngineHost member, records each call
// in order, and answers DisplaySync with a chosen number of seconds. Members
// a test marks as missing fail with the missing-member error, as on a form
// that lacks them.
#include "timeproto/enginehost.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace rln::test {

struct HostCall {
    QString member;
    QStringList args;
};

class RecordingHost : public EngineHost {
public:
    RecordingHost();

    // ---- what was called ----
    QList<HostCall> calls;
    QStringList members() const;           // the member names in call order
    int count(const QString& member) const;
    QStringList nistDoneKeys;               // the keys NISTdone received
    QList<Date> displaySyncTimes;           // the times DisplaySync received
    int displayNoChangeCount = 0;
    struct Heartbeat {
        QString sender, upDown, mac;
    };
    QList<Heartbeat> heartbeats;

    // ---- how it answers ----
    float displaySeconds = 0.0f;                    // DisplaySync's result
    std::function<void(Date)> onDisplaySync;        // runs inside DisplaySync (e.g. to move the clock)
    std::function<void(const QString&)> onNISTdone; // runs inside NISTdone
    QSet<QString> missingMembers;                   // members that fail as not offered
    bool doPingResult = true;
    bool udpStartResult = true;
    QString wolResult;

    // ---- EngineHost ----
    void cmdManual_Click() override;
    void Set_Time_Display(Date next) override;
    void NewSecond() override;
    void NewMinute() override;
    void DoConnect(const QString& host, const QString& key, const std::optional<QString>& args = std::nullopt) override;
    bool DoPing(const QString& key) override;
    void GetRemoteTime(const QString& host, const QString& key) override;
    bool do_UDP_start(const QString& host) override;
    void NISTdone(const QString& key) override;
    QString DoWOL(const QString& host, const QString& key, const QString& args) override;
    bool set_tree_icon(const QString& key, ClientMark mark) override;
    void redraw_client_forms() override;
    void HeartbeatDone(const QString& sender, const QString& upDown, const QString& mac) override;
    float DisplaySync(Date newTime) override;
    void DisplayNoChange() override;

    TextControl& cboClients() override { return m_cboClients; }
    CaptionControl& cmdManual() override { return m_cmdManual; }
    TextControl& txtCommand() override { return m_txtCommand; }
    OptionArray& optCntrlFunc() override { return m_optCntrlFunc; }
    OptionArray& optSetting() override { return m_optSetting; }
    CaptionControl& lblSettingTime() override { return m_lblSettingTime; }
    CaptionControl& lblSystemTime() override { return m_lblSystemTime; }
    QString Name() const override { return QStringLiteral("RecordingHost"); }

    TextField m_cboClients;
    CaptionField m_cmdManual;
    TextField m_txtCommand;
    OptionField m_optCntrlFunc{10};
    OptionField m_optSetting{7};
    CaptionField m_lblSettingTime;
    CaptionField m_lblSystemTime;

private:
    void record(const char* member, const QStringList& args = {});
};

} // namespace rln::test
