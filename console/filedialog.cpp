#include "console/filedialog.h"

#include "data/value.h"

#include <QFileDialog>
#include <QStringList>

namespace rln::console {

QString QtFileOpenDialog::qtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        entries << parts[i].trimmed() + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '))
                       + QLatin1Char(')');
    return entries.join(QStringLiteral(";;"));
}

void QtFileOpenDialog::ShowOpen()
{
    const QString chosen = QFileDialog::getOpenFileName(m_parent, DialogTitle, FileName.isEmpty() ? InitDir : FileName,
                                                        qtFilter(Filter));
    if (chosen.isEmpty())
        raiseError(kCancelError, QStringLiteral("Cancel was selected."));
    FileName = chosen;
}

} // namespace rln::console
