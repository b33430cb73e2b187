/*
 * Loads Samba's libnetapi with dlopen once per process and looks up the nine entry points it uses.
 * Each request then runs in its own library context: it sets a quiet debug level, the credentials
 * and the workgroup, calls NetRemoteTOD, copies the TIME_OF_DAY_INFO answer into rln_netapi_tod,
 * and frees the answer buffer and the context. Failures are returned as a number, with a readable
 * explanation in errorText. The shim uses fixed codes of its own when the library cannot be loaded
 * or started.
 */
#include "platform/netapi_shim.h"

#include <dlfcn.h>
#include <netapi.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

/* Samba's library is loaded at the first call (see platform/CMakeLists.txt):
 * its entry points are looked up once, here. */
static struct {
    __typeof__(libnetapi_init)* init;
    __typeof__(libnetapi_set_debuglevel)* set_debuglevel;
    __typeof__(libnetapi_set_username)* set_username;
    __typeof__(libnetapi_set_password)* set_password;
    __typeof__(libnetapi_set_workgroup)* set_workgroup;
    __typeof__(NetRemoteTOD)* remote_tod;
    __typeof__(libnetapi_get_error_string)* get_error_string;
    __typeof__(NetApiBufferFree)* buffer_free;
    __typeof__(libnetapi_free)* free_ctx;
    /* Nonzero only when every symbol resolved; after a partial load no call is made through a null
       pointer. */
    int loaded;
} api;
/* pthread_once runs load_api exactly once, even when threads race on the first call, and a failed
   load is never retried. */
static pthread_once_t api_once = PTHREAD_ONCE_INIT;

static void load_api(void)
{
    /* The handle is not kept or closed, so the library stays mapped and the function pointers stay
       valid for the life of the process. */
    void* lib = dlopen(RLN_NETAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return;
    api.init = (__typeof__(api.init))dlsym(lib, "libnetapi_init");
    api.set_debuglevel = (__typeof__(api.set_debuglevel))dlsym(lib, "libnetapi_set_debuglevel");
    api.set_username = (__typeof__(api.set_username))dlsym(lib, "libnetapi_set_username");
    api.set_password = (__typeof__(api.set_password))dlsym(lib, "libnetapi_set_password");
    api.set_workgroup = (__typeof__(api.set_workgroup))dlsym(lib, "libnetapi_set_workgroup");
    api.remote_tod = (__typeof__(api.remote_tod))dlsym(lib, "NetRemoteTOD");
    api.get_error_string = (__typeof__(api.get_error_string))dlsym(lib, "libnetapi_get_error_string");
    api.buffer_free = (__typeof__(api.buffer_free))dlsym(lib, "NetApiBufferFree");
    api.free_ctx = (__typeof__(api.free_ctx))dlsym(lib, "libnetapi_free");
    api.loaded = api.init && api.set_debuglevel && api.set_username && api.set_password && api.set_workgroup
        && api.remote_tod && api.get_error_string && api.buffer_free && api.free_ctx;
}

uint32_t rln_netapi_remote_tod(const char* server, const char* user, const char* password, const char* workgroup,
                               struct rln_netapi_tod* out, char* errorText, size_t errorSize)
{
    struct libnetapi_ctx* ctx = NULL;
    uint8_t* buffer = NULL;
    NET_API_STATUS status;

    /* out and errorText are set before any early return, so every path leaves them defined. */
    memset(out, 0, sizeof *out);
    if (errorText && errorSize)
        errorText[0] = '\0';
    pthread_once(&api_once, load_api);
    if (!api.loaded) {
        if (errorText && errorSize)
            snprintf(errorText, errorSize, "Samba's NetAPI library could not be loaded");
        return 31u;
    }
    status = api.init(&ctx);
    if (status != NET_API_STATUS_SUCCESS || !ctx) {
        if (errorText && errorSize)
            snprintf(errorText, errorSize, "Samba's NetAPI library could not start");
        /* If init reports success but gives no context, 31 is returned rather than 0, so the
           caller still sees a failure. */
        return status != NET_API_STATUS_SUCCESS ? (uint32_t)status : 31u;
    }
    /* Quiet: nothing of the session goes to Samba's debug output. */
    api.set_debuglevel(ctx, "0");
    /* The password is always set, so that the library never asks for one at
     * the terminal. No user name: the library's default user with an empty
     * password, which Samba turns into an anonymous session. */
    if (user && *user)
        api.set_username(ctx, user);
    /* The header requires password to be non-NULL; an empty string is passed as it is. */
    api.set_password(ctx, password);
    if (workgroup && *workgroup)
        api.set_workgroup(ctx, workgroup);

    status = api.remote_tod(server, &buffer);
    if (status == NET_API_STATUS_SUCCESS && buffer) {
        /* On success, the buffer that the library allocated holds a single TIME_OF_DAY_INFO. */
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
        /* The library allocates the explanation; it is copied with truncation to errorSize and
           then handed back to the library's free function. */
        char* text = api.get_error_string(ctx, status);
        if (text) {
            snprintf(errorText, errorSize, "%s", text);
            api.buffer_free(text);
        }
    }
    if (buffer)
        api.buffer_free(buffer);
    /* The context is freed on every path after a successful init, so no session is carried over
       into the next call. */
    api.free_ctx(ctx);
    /* Tested after cleanup so that the buffer and the context are released first. */
    if (status == NET_API_STATUS_SUCCESS && !buffer)
        return 13u; /* success without an answer: the data is invalid */
    return (uint32_t)status;
}
