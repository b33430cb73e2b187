#pragma once
// The loopback addresses of a benchmark that listens or connects: the first
// is given by the option "--address 127.a.b.c" (the console's address; the
// others follow it), by default 127.50.0.1, clear of the 127.0.0.* where
// the tests' console and modules listen and of the long client lists'
// 127.1.0.1 on (addressOf), so that a benchmark runs beside the tests. An
// address outside 127.0.0.0/8 is refused: a benchmark's traffic stays on
// this machine.
#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>

namespace rln::bench {

constexpr char kFirstAddress[] = "127.50.0.1";

// The n-th address from first (n from 0), the last part 1 to 254 as in
// addressOf: none ends in 0 or 255.
inline quint32 nthAddress(quint32 first, qint64 n)
{
    const qint64 at = qint64(first & 0xFF) - 1 + n;
    return ((first & 0xFFFFFF00u) + quint32(at / 254) * 256u) | quint32(1 + at % 254);
}

inline QString addressText(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// Takes "--address A" (or "--address=A") out of the arguments and reads the
// first address from it (the default when it is not given). False, with
// the reason on standard error, when A is no IPv4 address, lies outside
// 127.0.0.0/8 or ends in 0 or 255.
inline bool takeAddressOption(int& argc, char** argv, quint32& first)
{
    QByteArray text = kFirstAddress;
    for (int i = 1; i < argc; ++i) {
        int taken = 0;
        if (std::strcmp(argv[i], "--address") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: --address needs an address in 127.0.0.0/8\n", argv[0]);
                return false;
            }
            text = argv[i + 1];
            taken = 2;
        } else if (std::strncmp(argv[i], "--address=", 10) == 0) {
            text = argv[i] + 10;
            taken = 1;
        }
        if (taken) {
            for (int j = i; j + taken <= argc; ++j)
                argv[j] = argv[j + taken];
            argc -= taken;
            --i;
        }
    }
    in_addr a{};
    if (::inet_pton(AF_INET, text.constData(), &a) != 1) {
        std::fprintf(stderr, "%s: --address %s: not an IPv4 address\n", argv[0], text.constData());
        return false;
    }
    first = ntohl(a.s_addr);
    if ((first >> 24) != 127) {
        std::fprintf(stderr,
                     "%s: --address %s is not a loopback address: a benchmark's addresses lie in 127.0.0.0/8, on this"
                     " machine\n",
                     argv[0], text.constData());
        return false;
    }
    if ((first & 0xFF) == 0 || (first & 0xFF) == 255) {
        std::fprintf(stderr, "%s: --address %s: the last part is 1 to 254\n", argv[0], text.constData());
        return false;
    }
    return true;
}

// Whether count addresses from first stay inside 127.0.0.0/8; the reason on
// standard error when they do not.
inline bool roomForAddresses(const char* program, quint32 first, qint64 count)
{
    if ((nthAddress(first, count - 1) >> 24) == 127)
        return true;
    std::fprintf(stderr, "%s: --address %s: the %lld addresses from it run past 127.255.255.254\n", program,
                 qPrintable(addressText(first)), (long long)count);
    return false;
}

} // namespace rln::bench
