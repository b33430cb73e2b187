#pragma once
// The time server's SNTP reply, built in place, and the answerer that gives
// it on the socket's serving thread (platform/datagramserver.h): a client's
// request of 48 bytes or more is answered there with the clock read as the
// reply is built, right before the send, as its receive and its transmit
// time. Whatever needs the program's thread (a
// trace or an event-log line for the request, an error report, a packet
// that is no client's request while tracing) goes there.
#include "platform/clock.h"
#include "platform/datagramserver.h"
#include "engine/logbudget.h"

#include <atomic>
#include <mutex>

namespace rln::service {

namespace ntp {

constexpr qsizetype kPacketBytes = 48;
// The precision byte of every reply: 238, the exponent -18.
constexpr int kPrecision = 238;

// The two high bytes of the NTP fraction of a fraction of a second:
// fraction x 256, and the rest x 256, each cut to a whole number.
void fraction_bytes(float fraction, char* out);
// Writes the NTP timestamp of an instant in nanoseconds since the Unix epoch
// (8 bytes): seconds since 1900, then the two fraction bytes of its whole
// milliseconds and two bytes 0; false, and nothing written, outside 1900 to
// 2036-02-07 06:28:15.
bool write_timestamp(qint64 unixNs, char* out);
// Whether a packet is a client's request (mode 3, version 1 to 4).
bool client_request(const char* packet, qsizetype size);
// Builds the 48-byte reply to a request of at least 48 bytes from one
// reading of the clock (a timestamp of write_timestamp), which is the
// reference seconds, the receive and the transmit time. Returns the leap
// indicator the request carried (0 to 3).
int build_reply(const char* request, const char* stamp, char* reply);
// The trace line for a request's leap indicator ("LI Set to 3!"), empty
// for 0.
const char* leap_line(int leap);

} // namespace ntp

class SntpAnswerer : public platform::DatagramAnswerer {
public:
    SntpAnswerer();
    // Whether every request is announced in the event log (LoggingEvntOn
    // and LoggingCliEvntOn): such a request goes to the program's thread
    // too. Set on the program's thread.
    void setAnnounceRequests(bool on) { m_announce = on; }
    // The listener's budgets of log lines for this minute are spent: short
    // requests are no longer passed on to be logged, and announced requests
    // no longer told (unless the trace wants them); both are counted with
    // their senders instead. Set on the program's thread.
    void setHoldRefusals(bool on) { m_holdRefusals = on; }
    void setHoldAnnouncements(bool on) { m_holdAnnouncements = on; }
    // What was held back since the last call (program's thread).
    HeldLines takeHeldRefusals();
    HeldLines takeHeldAnnouncements();

    void beginBatch() override;
    Verdict answer(const platform::ReceivedDatagram& request, char* reply, qsizetype& replySize) override;

private:
    // A request too short to answer stays here: one a minute from each
    // sender goes on to the program's thread to be logged, and the others
    // are counted as held refusals, which the listener's summary of the
    // minute says, so that a flood never crosses threads.
    Verdict shortRequest(const platform::ReceivedDatagram& request);
    struct ShortSender {
        quint32 ip = 0;
        qint64 passedNs = 0; // the clock's reading when one last went on
        bool used = false;
    };
    static constexpr int kShortSenders = 64;
    ShortSender m_shortSenders[kShortSenders];
    void hold(HeldLines& held, quint32 senderIPv4);

    std::atomic<bool> m_announce = false;
    std::atomic<bool> m_holdRefusals = false;
    std::atomic<bool> m_holdAnnouncements = false;
    // Counted on the serving thread, taken on the program's.
    std::mutex m_heldMutex;
    HeldLines m_heldRefusals;
    HeldLines m_heldAnnouncements;
    platform::clock::ClockSnapshot m_clock;
};

} // namespace rln::service
