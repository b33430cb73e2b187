#pragma once
// Answers the next echo request to a loopback address with an ICMP
// "destination host unreachable" report, as a router would, so that a test
// can see how a ping takes an error report. Needs a raw socket (root), and
// the kernel's own echo switched off (net.ipv4.icmp_echo_ignore_all in a
// private network namespace), or the kernel's reply would race the report.
#include <QFile>

#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace rln::test {

inline bool kernelEchoIgnored()
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/icmp_echo_ignore_all"));
    return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1";
}

class UnreachableInjector {
public:
    // target: the address whose echo requests are answered, in network order.
    explicit UnreachableInjector(in_addr_t target)
    {
        m_fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        if (m_fd < 0)
            return;
        m_thread = std::thread([this, target] { run(target); });
    }
    ~UnreachableInjector()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ready() const { return m_fd >= 0; }
    bool injected() const { return m_injected; }

private:
    static quint16 checksum(const unsigned char* p, size_t n)
    {
        quint32 sum = 0;
        for (size_t i = 0; i + 1 < n; i += 2)
            sum += quint32((p[i] << 8) | p[i + 1]);
        if (n & 1)
            sum += quint32(p[n - 1] << 8);
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        return quint16(~sum);
    }

    void run(in_addr_t target)
    {
        unsigned char buf[4096];
        while (!m_stop && !m_injected) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n < 28)
                continue;
            const int ihl = (buf[0] & 0x0F) * 4;
            if (n < ihl + 8 || buf[ihl] != 8 || std::memcmp(buf + 16, &target, 4) != 0)
                continue;
            // The report quotes the request's IP header and its first 8 bytes.
            unsigned char report[8 + 60 + 8] = {};
            report[0] = 3;   // destination unreachable
            report[1] = 1;   // host unreachable
            std::memcpy(report + 8, buf, size_t(ihl + 8));
            const size_t len = size_t(8 + ihl + 8);
            const quint16 sum = checksum(report, len);
            report[2] = quint8(sum >> 8);
            report[3] = quint8(sum & 0xFF);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            std::memcpy(&to.sin_addr.s_addr, buf + 12, 4);   // back to the sender
            // Marked before the send: the pinger may read the report and ask
            // before this thread runs again.
            m_injected = true;
            if (::sendto(m_fd, report, len, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) != ssize_t(len))
                m_injected = false;
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_injected{false};
    std::thread m_thread;
};

} // namespace rln::test
