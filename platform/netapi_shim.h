/* The C side of the remote time of day: the only code that includes Samba's
 * header. Samba's status type is a C enumeration that carries error numbers
 * beyond its declared values, which C allows and C++ does not; so the calls
 * are made from C and hand back plain numbers. */
#ifndef RLN_PLATFORM_NETAPI_SHIM_H
#define RLN_PLATFORM_NETAPI_SHIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct rln_netapi_tod {
    uint32_t elapsedt;
    uint32_t msecs;
    uint32_t hours;
    uint32_t mins;
    uint32_t secs;
    uint32_t hunds;
    int32_t timezone;
    uint32_t tinterval;
    uint32_t day;
    uint32_t month;
    uint32_t year;
    uint32_t weekday;
};

/* One NetRemoteTOD call in a library context of its own, so that no session
 * of an earlier call (with other credentials) is reused. user may be empty
 * (the library's default user); password is never NULL. Returns 0 and fills
 * out, or the library's status and, in errorText, its explanation. */
uint32_t rln_netapi_remote_tod(const char* server, const char* user, const char* password, const char* workgroup,
                               struct rln_netapi_tod* out, char* errorText, size_t errorSize);

#ifdef __cplusplus
}
#endif

#endif
