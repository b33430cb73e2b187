#include "platform/domainlist.h"

#include "platform/textmark.h"

#include <QFile>

namespace rln::platform {

bool FileDomainComputers::list(const QString& /*domain*/, QStringList& names, QString& why)
{
    names.clear();
    if (m_path.isEmpty()) {
        why = QStringLiteral("no computer list file is set");
        return false;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = m_path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // Text files of the program are Latin-1, unless an editor saved the list
    // with a byte-order mark.
    const QByteArray content = file.readAll();
    const TextMark mark = textMarkOf(content);
    const QString text = decodeMarkedText(content.mid(textMarkLength(mark)), mark);
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString name = raw.trimmed();
        if (name.isEmpty() || name.startsWith(QLatin1Char('#')))
            continue;
        names << name;
    }
    return true;
}

bool FileDomainComputers::configured() const { return !m_path.isEmpty() && QFile::exists(m_path); }

} // namespace rln::platform
