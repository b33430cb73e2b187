#include "platform/serialnames.h"

#include "platform/folders.h"

#include <QFileInfo>

namespace rln::platform {

QString serialLinkFolder() { return configFolder() + QStringLiteral("/Rallion/serial"); }

QString serialDevicePath(int portNumber)
{
    if (portNumber < kFirstSerialPort || portNumber > kLastSerialPort)
        return QString();
    const QString link = serialLinkFolder() + QStringLiteral("/COM") + QString::number(portNumber);
    // A dangling link is still the operator's choice: opening it says what is wrong.
    if (QFileInfo(link).isSymLink() || QFileInfo::exists(link))
        return link;
    return QStringLiteral("/dev/ttyS") + QString::number(portNumber - 1);
}

} // namespace rln::platform
