#include "views/datalist.h"

#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace rln {

frmDataList::frmDataList(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmDataList"));
    setWindowTitle(QStringLiteral("Data"));
    txtData = new QPlainTextEdit(this);
    txtData->setReadOnly(true);
    txtData->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtData->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(txtData);
}

void frmDataList::redraw()
{
    setWindowTitle(sLogType == QLatin1String("ACTION") ? QStringLiteral("Data - Actions")
                   : sLogType == QLatin1String("SYNC") ? QStringLiteral("Data - Synchronisation")
                                                        : QStringLiteral("Data"));
    QFile f(sDataFileName);
    txtData->setPlainText(f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString());
    txtData->moveCursor(QTextCursor::End);
}

} // namespace rln
