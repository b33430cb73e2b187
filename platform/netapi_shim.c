#include "platform/netapi_shim.h"

#include <netapi.h>
#include <stdio.h>
#include <string.h>

uint32_t rln_netapi_remote_tod(const char* server, const char* user, const char* password, const char* workgroup,
                               struct rln_netapi_tod* out, char* errorText, size_t errorSize)
{
    struct libnetapi_ctx* ctx = NULL;
    uint8_t* buffer = NULL;
    NET_API_STATUS status;

    memset(out, 0, sizeof *out);
    if (errorText && errorSize)
        errorText[0] = '\0';
    status = libnetapi_init(&ctx);
    if (status != NET_API_STATUS_SUCCESS || !ctx) {
        if (errorText && errorSize)
            snprintf(errorText, errorSize, "Samba's NetAPI library could not start");
        return status != NET_API_STATUS_SUCCESS ? (uint32_t)status : 31u;
    }
    /* Quiet: nothing of the session goes to Samba's debug output. */
    libnetapi_set_debuglevel(ctx, "0");
    /* The password is always set, so that the library never asks for one at
     * the terminal. No user name: the library's default user with an empty
     * password, which Samba turns into an anonymous session. */
    if (user && *user)
        libnetapi_set_username(ctx, user);
    libnetapi_set_password(ctx, password);
    if (workgroup && *workgroup)
        libnetapi_set_workgroup(ctx, workgroup);

    status = NetRemoteTOD(server, &buffer);
    if (status == NET_API_STATUS_SUCCESS && buffer) {
        const struct TIME_OF_DAY_INFO* tod = (const struct TIME_OF_DAY_INFO*)buffer;
        out->elapsedt = tod->tod_elapsedt;
        out->msecs = tod->tod_msecs;
        out->hours = tod->tod_hours;
        out->mins = tod->tod_mins;
        out->secs = tod->tod_secs;
        out->hunds = tod->tod_hunds;
        out->timezone = tod->tod_timezone;
        out->tinterval = tod->tod_tinterval;
        out->day = tod->tod_day;
        out->month = tod->tod_month;
        out->year = tod->tod_year;
        out->weekday = tod->tod_weekday;
    } else if (status != NET_API_STATUS_SUCCESS && errorText && errorSize) {
        char* text = libnetapi_get_error_string(ctx, status);
        if (text) {
            snprintf(errorText, errorSize, "%s", text);
            NetApiBufferFree(text);
        }
    }
    if (buffer)
        NetApiBufferFree(buffer);
    libnetapi_free(ctx);
    if (status == NET_API_STATUS_SUCCESS && !buffer)
        return 13u; /* success without an answer: the data is invalid */
    return (uint32_t)status;
}
