#pragma once
// The members a program's main form offers to the engine, the wait object and
// the time-reply interpreter. The console's engine class and the service's
// hidden form implement it; lower code reaches the form only through here.
#include "data/value.h"

#include <QString>
#include <functional>
#include <optional>

namespace rln {

// A control whose text the engine reads or writes (combo box, text box).
class TextControl {
public:
    virtual ~TextControl() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
};

// A control with a caption (button, label).
class CaptionControl {
public:
    virtual ~CaptionControl() = default;
    virtual QString caption() const = 0;
    virtual void setCaption(const QString& caption) = 0;
};

// An array of option buttons; setting an element's value to true selects it
// (and runs its click handler, as a click would).
class OptionArray {
public:
    virtual ~OptionArray() = default;
    virtual bool value(int index) const = 0;
    virtual void setValue(int index, bool value) = 0;
};

// Plain-field controls for a host without a screen. onChange runs when the
// value is set, as the control's change or click handler would.
class TextField : public TextControl {
public:
    QString text() const override { return m_text; }
    void setText(const QString& text) override
    {
        m_text = text;
        if (onChange)
            onChange(m_text);
    }
    std::function<void(const QString&)> onChange;

private:
    QString m_text;
};

class CaptionField : public CaptionControl {
public:
    QString caption() const override { return m_caption; }
    void setCaption(const QString& caption) override { m_caption = caption; }

private:
    QString m_caption;
};

class OptionField : public OptionArray {
public:
    explicit OptionField(int count) : m_values(count, false) {}
    bool value(int index) const override { return index >= 0 && index < int(m_values.size()) && m_values[index]; }
    void setValue(int index, bool value) override
    {
        if (index < 0 || index >= int(m_values.size()))
            raiseError(err::SubscriptOutOfRange);
        if (value)
            for (auto&& v : m_values)
                v = false;
        m_values[index] = value;
        if (value && onClick)
            onClick(index);
    }
    // The selected element, or -1.
    int selected() const
    {
        for (int i = 0; i < int(m_values.size()); ++i)
            if (m_values[i])
                return i;
        return -1;
    }
    std::function<void(int)> onClick;

private:
    std::vector<bool> m_values;
};

// What a client's node in the console's tree shows of the last action on it.
enum class ClientMark {
    Computer, // an ordinary client
    Open,     // being contacted
    Pass,     // answered
    Fail,     // failed
    Skip,     // skipped by a poll
    Inactive,
    Passive,
};

// The mark's name, which is also the key of its image in the client tree:
// "Computer", "Computer_Open", "Computer_Pass", "Computer_Fail",
// "Computer_Skip", "Computer_Inactive", "Computer_Passive".
QString client_mark_name(ClientMark mark);

// The error of a member the form does not offer.
constexpr qint32 kMissingMember = 438;

class EngineHost {
public:
    virtual ~EngineHost() = default;

    // Starts a run of the current function on the client chosen in
    // cboClients (one client or "<all>") and returns at once; while a poll
    // runs it ends that poll instead.
    virtual void cmdManual_Click() = 0;
    // Shows the date and time of the next run.
    virtual void Set_Time_Display(Date next) = 0;
    // The wait object's ticks; both return promptly.
    virtual void NewSecond() = 0;
    virtual void NewMinute() = 0;
    // Whether the host shows the seconds (a clock on screen): a host that
    // does not gets no NewSecond, and its waits sleep until the next minute
    // tick or event instead of waking every second.
    virtual bool showsSeconds() const { return true; }
    // Sends the current function's request to the client and arms the reply
    // time-out; the reply, failure or time-out continues the chain later.
    virtual void DoConnect(const QString& host, const QString& key, const std::optional<QString>& args = std::nullopt) = 0;
    // Pings the client and continues the chain itself.
    virtual bool DoPing(const QString& key) = 0;
    // Checks the client's time by its remote time of day and continues the chain.
    virtual void GetRemoteTime(const QString& host, const QString& key) = 0;
    // Prepares the UDP socket for the host; true when ready.
    virtual bool do_UDP_start(const QString& host) = 0;
    // End of an accepted exchange with the client: evaluates and continues.
    virtual void NISTdone(const QString& key) = 0;

    // Members only one of the two forms offers. Calling one the form lacks
    // fails with the missing-member error, as a late call by name would.
    virtual QString DoWOL(const QString& host, const QString& key, const QString& args) { missing("DoWOL"); }
    virtual bool set_tree_icon(const QString& key, ClientMark mark) { missing("set_tree_icon"); }
    virtual void redraw_client_forms() { missing("redraw_client_forms"); }
    virtual void HeartbeatDone(const QString& sender, const QString& upDown, const QString& mac) { missing("HeartbeatDone"); }
    virtual float DisplaySync(Date newTime) { missing("DisplaySync"); }
    virtual void DisplayNoChange() { missing("DisplayNoChange"); }

    // Controls the engine reads or writes.
    virtual TextControl& cboClients() = 0;
    virtual CaptionControl& cmdManual() = 0;
    virtual TextControl& txtCommand() = 0;
    virtual OptionArray& optCntrlFunc() = 0;   // elements 0..9
    virtual OptionArray& optSetting() = 0;     // element 0 is Manual
    virtual CaptionControl& lblSettingTime() = 0;
    virtual CaptionControl& lblSystemTime() = 0;

    // Ordinary form members: the pointer shape (0 default, 11 hourglass),
    // taking the focus, and the form's name for error reports.
    virtual void setMousePointer(int shape) { m_mousePointer = shape; }
    int mousePointer() const { return m_mousePointer; }
    virtual void SetFocus() {}
    virtual QString Name() const = 0;

    // Flags of the form.
    bool bLoading = false;
    bool bFindSvcMod = false;
    bool bEndContinLoop = false;

protected:
    [[noreturn]] void missing(const char* member) const
    {
        raiseError(kMissingMember, QStringLiteral("Object doesn't support this property or method: ") + QLatin1String(member));
    }

private:
    int m_mousePointer = 0;
};

namespace timeproto {
// The program's main form, set when it loads.
extern EngineHost* gHostForm;
void resetGlobals();
} // namespace timeproto

} // namespace rln
