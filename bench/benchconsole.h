#pragma once
// The console as the benchmarks load it: its title, store keys and a desktop
// of 1024 x 768, and the options of a returning user who shows the client tree
// and the control panel with nothing else that opens by itself, the client
// list given, on the port given, the function given on "<all>". The options
// are stored for the main window's load to read.
#include "console/consolemain.h"
#include "console/globals.h"
#include "console/vendorinfo.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/registry.h"
#include "data/settingsstore.h"

#include <QString>

namespace rln::bench {

inline COptions& consoleOptions(const QString& clientList, quint16 port, const QString& function)
{
    data::gProgramTitle = console::kConsoleTitle;
    init_vendor_info();
    set_shared_store_keys();
    console::gDesktopRect = {0, 0, 1024, 768};
    console::setProgramEnd([](int) {});
    COptions& o = data::gOptions();
    o.setSettingMode(2);
    init_option_defaults();
    o.setClientKeyType(0);
    o.setTCPPort(port);
    o.setClientFileName(clientList);
    o.setDisplayTips(false);
    o.setDisplayClientTree(true);
    o.setDisplayControlPanel(true);
    o.setDisplayOneAct(false);
    o.setDisplayGraphData(false);
    o.setGraphOn(false);
    o.setControlFunction(function);
    o.setClientStart(QStringLiteral("<all>"));
    RegistrySet(o, data::gProgramTitle);
    return o;
}

// Every graph on: the first client value of every client, the difference,
// the drift and the setting history, none picked by the console itself.
inline void everyGraphOn(COptions& o)
{
    o.setGraphOn(true);
    o.setGraphAutoSelect(false);
    o.setGraphClientOpts(QStringLiteral("0"));
    o.setGraphDifferenceOn(true);
    o.setGraphDriftOn(true);
    o.setGraphHistOn(true);
}

} // namespace rln::bench
