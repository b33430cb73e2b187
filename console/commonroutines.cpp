#include "console/commonroutines.h"

#include "console/globals.h"
#include "data/common.h"
#include "data/conversion.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/timeserver.h"
#include "views/qtprinter.h"

#include <QFontDatabase>
#include <QPrintDialog>
#include <QPrinter>

namespace rln {

namespace console {

const QStringList& nistServers()
{
    static const QStringList servers{
        QStringLiteral("time-a-g.nist.gov"),   QStringLiteral("time-b-g.nist.gov"),
        QStringLiteral("time-a-wwv.nist.gov"), QStringLiteral("time-b-wwv.nist.gov"),
        QStringLiteral("time-a-b.nist.gov"),   QStringLiteral("time-b-b.nist.gov"),
        QStringLiteral("time.nist.gov"),
    };
    return servers;
}

} // namespace console

namespace {

bool qtPrintSetup(QPrinter& printer)
{
    QPrintDialog d(&printer);
    d.setWindowTitle(QStringLiteral("Print Setup"));
    return d.exec() == QDialog::Accepted;
}

PrintSetupDialog& printSetupDialog()
{
    static PrintSetupDialog dialog = qtPrintSetup;
    return dialog;
}

} // namespace

qint16 AskSaveChanges(int nButtons, const QString& sPrompt, const QString& sTitle)
{
    const QString prompt = sPrompt.isEmpty() ? QStringLiteral("Do you want to save changes made to options?") : sPrompt;
    const QString title = sTitle.isEmpty() ? QStringLiteral("Saving Changes") : sTitle;
    const int answer = msg_box(prompt, nButtons + mb::Exclamation, title, QString(), console::gHelpBase);
    if (answer == mb::Cancel) {
        if (data::gDebug)
            debug_log(QStringLiteral("Cancelling exit"));
        return 2;
    }
    return answer == mb::Yes ? 6 : 7;
}

void setPrintSetupDialog(PrintSetupDialog dialog)
{
    printSetupDialog() = dialog ? std::move(dialog) : PrintSetupDialog(qtPrintSetup);
}

std::unique_ptr<views::QtPrinter> SelectPrinter(const QString& sFont)
{
    try {
        auto printer = std::make_unique<views::QtPrinter>();
        if (!printSetupDialog()(printer->qprinter()))
            return nullptr; // cancelled
        if (!sFont.isEmpty()) {
            const QStringList fonts = QFontDatabase::families();
            for (const QString& f : fonts)
                if (f == sFont) {
                    printer->setFontName(sFont);
                    break;
                }
        }
        return printer;
    } catch (const std::exception& e) {
        data::takeError(e);
        if (data::gDebug)
            debug_log(QStringLiteral("Couldn't select printer. Err:") + QString::number(data::gErr.number)
                      + QStringLiteral(" Desc: ") + data::gErr.description);
        data::gErr.clear();
        return nullptr;
    }
}

bool apply_server_test(const cTS& ts, COptions& opts, bool& bProxy, bool bQuiet)
{
    if (opts.ServerType() == 4) {
        msg_box(QStringLiteral("Your Auto Dial ISP dialup settings will be preservered"));
        if (data::gDebug)
            debug_log(QStringLiteral("Options NOT re-set to Auto Dial ISP "));
        return false;
    }
    if (opts.ServerConn() == 2) {
        msg_box(QStringLiteral("Your direct modem connection settings will be preservered"));
        if (data::gDebug)
            debug_log(QStringLiteral("Options NOT re-set to Acts direct connect."));
        return false;
    }
    bool proxy = false;
    const qint16 defaultPort = protocol_default_port(ts.sProtocol());
    auto viaProxy = [&] {
        opts.setServerType(2);
        opts.setLocalHost(ts.sServer());
        opts.setLocalPort(ts.nPortNumber());
        proxy = true;
    };
    if (ts.sProtocol() != QLatin1String("NIST")) {
        opts.setServerType(1);
        if (ts.nPortNumber() == defaultPort)
            opts.setServername(ts.sServer());
        else
            viaProxy();
    } else if (ts.nPortNumber() == defaultPort) {
        if (console::nistServers().contains(ts.sServer())) {
            opts.setServerType(0);
            opts.setNISTServer(ts.sServer());
        } else {
            opts.setServerType(1);
            opts.setServername(ts.sServer());
        }
    } else {
        viaProxy();
    }
    opts.setServerFormat(protocol_number(ts.sProtocol()));
    if (!bQuiet && proxy)
        msg_box(QStringLiteral("Since you are using a non-standard port (") + QString::number(ts.nPortNumber())
                + QStringLiteral(") for the ") + ts.sProtocol() + QStringLiteral(" protocol,\r\n")
                + QStringLiteral("it is assumed that you are running through a proxy server.\r\n")
                + QStringLiteral("and it will be configured as such in the proxy server section."));
    bProxy = proxy;
    return true;
}

void fcnErrorHandler()
{
    msg_box(data::gErr.description, mb::Critical, QStringLiteral("Error: ") + QString::number(data::gErr.number));
}

void reset_error(QWidget*, const QString&) {}

} // namespace rln
