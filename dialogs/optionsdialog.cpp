#include "dialogs/optionsdialog.h"

#include "dialogs/servicetab.h"
#include "views/mainform.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace rln {

frmOptions::frmOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    tabOptions = new QTabWidget(this);
    const QStringList tabs{QStringLiteral("Setting"), QStringLiteral("Display"), QStringLiteral("Function"),
                           QStringLiteral("Logging"), QStringLiteral("Graph"),   QStringLiteral("Clients"),
                           QStringLiteral("Service")};
    for (const QString& t : tabs) {
        auto* page = new QWidget(tabOptions);
        auto* layout = new QVBoxLayout(page);
        if (t == QLatin1String("Clients")) {
            auto* row = new QHBoxLayout;
            const QList<QPair<QString, std::function<void(MainForm&)>>> buttons{
                {QStringLiteral("Add"), [](MainForm& m) { m.Clients_Add(); }},
                {QStringLiteral("Remove"), [](MainForm& m) { m.Clients_Remove(); }},
                {QStringLiteral("Save"), [](MainForm& m) { m.Clients_Save(); }},
                {QStringLiteral("Refresh"), [](MainForm& m) { m.RefreshClientTree(); }},
            };
            for (const auto& [caption, action] : buttons) {
                auto* b = new QPushButton(caption, page);
                connect(b, &QPushButton::clicked, this, [this, action] {
                    if (myMain)
                        action(*myMain);
                });
                row->addWidget(b);
            }
            layout->addLayout(row);
        }
        if (t == QLatin1String("Service"))
            layout->addWidget(new ServiceTab(page));
        layout->addStretch();
        tabOptions->addTab(page, t);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &frmOptions::cmdOK_Click);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabOptions);
    layout->addWidget(buttons);
}

void frmOptions::showEvent(QShowEvent* event)
{
    if (InitTab >= 0 && InitTab < tabOptions->count())
        tabOptions->setCurrentIndex(InitTab);
    QDialog::showEvent(event);
}

void frmOptions::cmdOK_Click()
{
    if (myMain) {
        myMain->bResetPanel = true;
        myMain->bResetTree = true;
    }
    accept();
}

} // namespace rln
