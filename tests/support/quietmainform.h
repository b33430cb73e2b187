#pragma once
// The main window as a window under test sees it, answering every call with
// nothing: a test's own main window overrides what it records.
#include "views/mainform.h"

namespace rln::test {

class QuietMainForm : public MainForm {
public:
    bool clientsChanged() const override { return m_clientsChanged; }
    void setClientsChanged(bool changed) override { m_clientsChanged = changed; }
    void Clients_Add() override {}
    void Clients_Remove() override {}
    void Clients_Save() override {}
    void openClientList(const QString&) override {}
    void RefreshClientTree() override {}
    void mnuOptions_Click(int) override {}
    QStringList clientBoxItems() const override { return {}; }
    void announceOptionsChanged() override {}
    void do_open_collect(const QString&) override {}

private:
    bool m_clientsChanged = false;
};

} // namespace rln::test
