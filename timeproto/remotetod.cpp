/*
 * Reads and writes the account used for remote time-of-day queries in the per-user settings store,
 * asks a server for its time through the platform network layer, and turns platform error codes
 * into text. GetRemoteTOD reads the account through remote_tod_credentials on each call, so an
 * account stored by save_remote_tod_credentials is used by the next query. The password reaches
 * the platform call only while the store file is private. The writer makes the file private before
 * writing and checks it again afterwards. On any failure the time record is handed back
 * zero-initialized, and traces are written only when data::gDebug is set.
 */
#include "timeproto/remotetod.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/value.h"
#include "data/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace rln {

namespace {

// The reader and the writer share these section and key names, so renaming one here changes both
// sides together; values stored under an older name would no longer be found.
const QString kSection = QStringLiteral("Settings");
const QString kUserKey = QStringLiteral("RemoteTODUser");
const QString kPasswordKey = QStringLiteral("RemoteTODPassword");
const QString kWorkgroupKey = QStringLiteral("RemoteTODWorkgroup");

} // namespace

// User and workgroup are taken whatever the file's permissions. Only the password depends on the
// privacy check.
platform::netapi::Credentials remote_tod_credentials()
{
    platform::netapi::Credentials c;
    const QString& app = data::gProgramTitle;
    c.user = GetSetting(app, kSection, kUserKey);
    c.workgroup = GetSetting(app, kSection, kWorkgroupKey);
    const QString password = GetSetting(app, kSection, kPasswordKey);
    // With no password stored, the file's permissions are not looked at and nothing is traced.
    if (password.isEmpty())
        return c;
    const QString path = settingsFilePath(app);
    // The check runs on every read, not only when saving, because the file's permissions can
    // change after it was written. For example, a file opened up to 644 after saving makes the
    // next query go out with user and workgroup only.
    if (!storeFilePrivate(path)) {
        if (data::gDebug)
            debug_log(QStringLiteral("Remote time of day: password ignored, the settings file ") + path
                      + QStringLiteral(" is open to other users (make it private: chmod 600)."));
    } else {
        c.password = password;
    }
    return c;
}

// True only when the file is private before the write, the write does not throw, and the file is
// still private afterwards. If the file cannot be made private first, nothing is written.
bool save_remote_tod_credentials(const platform::netapi::Credentials& credentials)
{
    const QString path = settingsFilePath(data::gProgramTitle);
    // Private before the secret goes in.
    if (!makeStoreFilePrivate(path))
        return false;
    // The three keys go in one call. The password is written exactly as given, including when it
    // is empty.
    try {
        writeStoreValues(path, kSection,
                         {{kUserKey, credentials.user},
                          {kWorkgroupKey, credentials.workgroup},
                          {kPasswordKey, credentials.password}});
    } catch (const std::exception&) {
        // Only std::exception and its subclasses are turned into false here; other exception types
        // pass on to the caller.
        return false;
    }
    // Checked again after the write, so the result reports the file's state as it now stands
    // rather than as it was before writing.
    return storeFilePrivate(path);
}

bool GetRemoteTOD(const QString& server, TIME_OF_DAY_INFO& record)
{
    // Cleared first, so a caller never sees fields left from an earlier call, even when an
    // exception is thrown before the platform call.
    record = TIME_OF_DAY_INFO{};
    try {
        // The Windows form of a server name; the platform layer takes it as is.
        QString name = server;
        // For example, "timehost" becomes "\\timehost", and "\\timehost" is left unchanged.
        if (!name.startsWith(QStringLiteral("\\\\")))
            name.prepend(QStringLiteral("\\\\"));
        QString detail;
        // Zero means the record was filled. Any other value is a platform error code that goes to
        // win32_error_text for the trace. The detail text from the platform layer is traced only
        // when it is not empty.
        const quint32 status = platform::netapi::remoteTimeOfDay(name, remote_tod_credentials(), record, &detail);
        if (status == 0)
            return true;
        // Cleared again because the failed call may have partly written the record.
        record = TIME_OF_DAY_INFO{};
        if (data::gDebug) {
            // The trace shows the server as the caller gave it, without the added backslashes. The
            // cast to qint32 turns codes above 2147483647 negative, so 0x80000000 shows as "Other
            // error: -2147483648".
            debug_log(QStringLiteral("Error in NetRemoteTOD, Server: ") + server + QStringLiteral("  ")
                      + win32_error_text(qint32(status)));
            if (!detail.isEmpty())
                debug_log(QStringLiteral("NetRemoteTOD: ") + detail);
        }
        return false;
    } catch (const RuntimeError& e) {
        // Caught ahead of std::exception so that RuntimeError's own description() reaches the
        // trace.
        if (data::gDebug)
            debug_log(QStringLiteral("Error. GetRemoteTOD: ") + e.description());
    } catch (const std::exception& e) {
        if (data::gDebug)
            debug_log(QStringLiteral("Error. GetRemoteTOD: ") + QString::fromUtf8(e.what()));
    }
    // Reached only from the catch blocks. An exception ends the same way as a failing status, with
    // a zeroed record and false, so callers handle a single failure case.
    record = TIME_OF_DAY_INFO{};
    return false;
}

// The table is a function-local static, built once on the first call; C++11 makes that first
// initialization thread-safe. Lookup is by exact code: 5 gives the access-denied text, while 35 is
// not listed and gives "Other error: 35".
QString win32_error_text(qint32 code)
{
    static const QHash<qint32, QString> texts = {
        {0, QStringLiteral("The operation completed successfully.  ERROR_SUCCESS")},
        {1, QStringLiteral("Incorrect function.  ERROR_INVALID_FUNCTION")},
        {2, QStringLiteral("The system cannot find the file specified.  ERROR_FILE_NOT_FOUND")},
        {3, QStringLiteral("The system cannot find the path specified.  ERROR_PATH_NOT_FOUND")},
        {4, QStringLiteral("The system cannot open the file.  ERROR_TOO_MANY_OPEN_FILES")},
        {5, QStringLiteral("Access is denied.  ERROR_ACCESS_DENIED")},
        {6, QStringLiteral("The Handle Is invalid. ERROR_INVALID_HANDLE")},
        {7, QStringLiteral("The storage control blocks were destroyed.  ERROR_ARENA_TRASHED")},
        {8, QStringLiteral("Not enough storage is available to process this command.  ERROR_NOT_ENOUGH_MEMORY")},
        {9, QStringLiteral("The storage control block address is invalid.  ERROR_INVALID_BLOCK")},
        {10, QStringLiteral("The environment Is incorrect.ERROR_BAD_ENVIRONMENT")},
        {11, QStringLiteral("An attempt was made to load a program with an incorrect format. ERROR_BAD_FORMAT")},
        {12, QStringLiteral("The access code is invalid.  ERROR_INVALID_ACCESS")},
        {13, QStringLiteral("The Data Is invalid.ERROR_INVALID_DATA")},
        {14, QStringLiteral("Not enough storage is available to complete this operation. ERROR_OUTOFMEMORY")},
        {15, QStringLiteral("The system cannot find the drive specified. ERROR_INVALID_DRIVE")},
        {16, QStringLiteral("The directory cannot be removed.  ERROR_CURRENT_DIRECTORY")},
        {17, QStringLiteral("The system cannot move the file to a different disk drive. ERROR_NOT_SAME_DEVICE")},
        {18, QStringLiteral("There are no more files.  ERROR_NO_MORE_FILES")},
        {19, QStringLiteral("The media is write protected.  ERROR_WRITE_PROTECT")},
        {20, QStringLiteral("The system cannot find the device specified.  ERROR_BAD_UNIT")},
        {21, QStringLiteral("The device Is Not ready. ERROR_NOT_READY")},
        {22, QStringLiteral("The device does not recognize the command. ERROR_BAD_COMMAND")},
        {23, QStringLiteral("Data error (cyclic redundancy check). ERROR_CRC")},
        {24, QStringLiteral("The program issued a command but the command length is incorrect.  ERROR_BAD_LENGTH")},
        {25, QStringLiteral("The drive cannot locate a specific area or track on the disk.  ERROR_SEEK")},
        {26, QStringLiteral("The specified disk or diskette cannot be accessed.  ERROR_NOT_DOS_DISK")},
        {27, QStringLiteral("The drive cannot find the sector requested.  ERROR_SECTOR_NOT_FOUND")},
        {28, QStringLiteral("The printer is out of paper.  ERROR_OUT_OF_PAPER")},
        {29, QStringLiteral("The system cannot write to the specified device.  ERROR_WRITE_FAULT")},
        {30, QStringLiteral("The system cannot read from the specified device.  ERROR_READ_FAULT")},
        {31, QStringLiteral("A device attached to the system is not functioning.  ERROR_GEN_FAILURE")},
        {32, QStringLiteral("The process cannot access the file because it is being used by another process.  ERROR_SHARING_VIOLATION")},
        {33, QStringLiteral("The process cannot access the file because another process has locked a portion of the file.  ERROR_LOCK_VIOLATION")},
        {34, QStringLiteral("The wrong diskette is in the drive. Insert (Volume Serial Number: x) into drive y.  ERROR_WRONG_DISK")},
        {36, QStringLiteral("Too many files opened for sharing.  ERROR_SHARING_BUFFER_EXCEEDED")},
        {38, QStringLiteral("Reached the end of the file.  ERROR_HANDLE_EOF")},
        {39, QStringLiteral("The disk Is full. ERROR_HANDLE_DISK_FULL")},
        {50, QStringLiteral("The request Is Not supported. ERROR_NOT_SUPPORTED")},
        {51, QStringLiteral("Windows cannot find the network path")},
        {52, QStringLiteral("You were not connected because a duplicate name exists on the network. Go to System in the Control Panel to change the computer name and try again. ERROR_DUP_NAME")},
        {53, QStringLiteral("The network path was not found.  ERROR_BAD_NETPATH")},
        {54, QStringLiteral("The network Is busy. ERROR_NETWORK_BUSY")},
        {55, QStringLiteral("The specified network resource or device is no longer available.  ERROR_DEV_NOT_EXIST")},
        {56, QStringLiteral("The network BIOS command limit has been reached.  ERROR_TOO_MANY_CMDS")},
        {57, QStringLiteral("A network adapter hardware error occurred.  ERROR_ADAP_HDW_ERR")},
        {58, QStringLiteral("The specified server cannot perform the requested operation.  ERROR_BAD_NET_RESP")},
        {59, QStringLiteral("An unexpected network error occurred.  ERROR_UNEXP_NET_ERR")},
        {60, QStringLiteral("The remote adapter is not compatible.  ERROR_BAD_REM_ADAP")},
        {61, QStringLiteral("The printer queue is full.  ERROR_PRINTQ_FULL")},
        {62, QStringLiteral("Space to store the file waiting to be printed is not available on the server.  ERROR_NO_SPOOL_SPACE")},
        {63, QStringLiteral("Your file waiting to be printed was deleted.  ERROR_PRINT_CANCELLED")},
        {64, QStringLiteral("The specified network name is no longer available.  ERROR_NETNAME_DELETED")},
        {65, QStringLiteral("network access Is denied. ERROR_NETWORK_ACCESS_DENIED")},
        {66, QStringLiteral("The network resource type is not correct.  ERROR_BAD_DEV_TYPE")},
        {67, QStringLiteral("The network name cannot be found.  ERROR_BAD_NET_NAME")},
        {68, QStringLiteral("The name limit for the local computer network adapter card was exceeded.  ERROR_TOO_MANY_NAMES")},
        {69, QStringLiteral("The network BIOS session limit was exceeded.  ERROR_TOO_MANY_SESS")},
        {70, QStringLiteral("The remote server has been paused or is in the process of being started.  ERROR_SHARING_PAUSED")},
        {71, QStringLiteral("No more connections can be made to this remote computer at this time because there are already as many connections as the computer can accept.  ERROR_REQ_NOT_ACCEP")},
        {72, QStringLiteral("The specified printer or disk device has been paused.  ERROR_REDIR_PAUSED")},
        {80, QStringLiteral("The file exists.  ERROR_FILE_EXISTS")},
        {82, QStringLiteral("The directory or file cannot be created.  ERROR_CANNOT_MAKE")},
        {83, QStringLiteral("Fail on INT 24.  ERROR_FAIL_I24")},
        {84, QStringLiteral("Storage to process this request is not available.  ERROR_OUT_OF_STRUCTURES")},
        {85, QStringLiteral("The local device name is already in use.  ERROR_ALREADY_ASSIGNED")},
        {86, QStringLiteral("The specified network password is not correct.  ERROR_INVALID_PASSWORD")},
        {87, QStringLiteral("The parameter Is incorrect. ERROR_INVALID_PARAMETER")},
        {88, QStringLiteral("A write fault occurred on the network.  ERROR_NET_WRITE_FAULT")},
        {89, QStringLiteral("The system cannot start another process at this time.  ERROR_NO_PROC_SLOTS")},
        {100, QStringLiteral("Cannot create another system semaphore.  ERROR_TOO_MANY_SEMAPHORES")},
        {6118, QStringLiteral("The list of servers for this domain or workgroup is not currently available. ERROR_NO_BROWSER_SERVERS_FOUND")},
    };
    // Negative codes never match an entry and fall through to the numeric text.
    const auto it = texts.constFind(code);
    if (it != texts.constEnd())
        return *it;
    return QStringLiteral("Other error: ") + QString::number(code);
}

} // namespace rln
