#include "data/firstrun.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/recordfile.h"
#include "data/settingsstore.h"

namespace rln {

namespace {

void reportReadError(qint32 number, const QString& description)
{
    data::gErr.set(number, description);
    report_error(1, QStringLiteral("ReadInSetting error"), number, QStringLiteral("modMain"), QStringLiteral("ReadInFile"),
                 240);
}

} // namespace

void ReadInFile(const QString& fileName, COptions& options, const OtherSetting& otherSetting)
{
    if (data::gDebug)
        debug_log(QStringLiteral("--Begin: ReadIn Initial Option Settings--"));
    if (fileName.isEmpty())
        return;
    LineFile file(fileName);
    qint32 errNo = 0;
    QString errText;
    if (!file.open(&errNo, &errText)) {
        // Nothing to apply from a file that cannot be opened.
        reportReadError(errNo, errText);
        return;
    }
    QString line;
    qint32 record = 0;
    while (file.next(line)) {
        if (line.trimmed().isEmpty())
            continue;
        ++record;
        try {
            const auto fields = splitRecord(line);
            const QString name = fields.empty() ? QString() : fieldText(fields[0]);
            const QString value = fields.size() < 2 ? QString() : fieldText(fields[1]);
            if (name.isEmpty()) {
                if (data::gDebug)
                    debug_log(QString::number(record) + QStringLiteral("(Line  is empty:) ") + value);
                continue;
            }
            if (data::gDebug)
                debug_log(QString::number(record) + QStringLiteral("-> "), true);
            if (otherSetting && otherSetting(name, value)) {
                if (data::gDebug)
                    debug_log(QStringLiteral("Setting: _") + name + QStringLiteral("_  Value:_") + value + QStringLiteral("_"));
                continue;
            }
            set_option_value(name, value, options);
        } catch (const std::exception& e) {
            data::takeError(e);
            reportReadError(data::gErr.number, data::gErr.description);
        }
    }
    if (data::gDebug)
        debug_log(QStringLiteral("--End: ReadIn Initial Option Settings--"));
}

} // namespace rln
