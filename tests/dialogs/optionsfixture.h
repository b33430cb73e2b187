#pragma once
// The options dialog in a test: the program's options as a returning user
// has them (files in the test's program folder), a main window that records
// what the dialog asks of it and answers its modal dialogs, an open-file
// dialog that answers from a queue, message boxes recorded and answered, and
// the desktop's file opener recorded.
#include "data/clients.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/settingsstore.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/sendmailsettings.h"
#include "engine/dataviews.h"
#include "platform/folders.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "support/quietmainform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <functional>
#include <memory>

namespace rln::test {

// Answers the open-file dialog from a queue: a name, or empty for Cancel.
class QueuedFileDialog : public FileOpenDialog {
public:
    void ShowOpen() override
    {
        shown << DialogTitle;
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        if (answer.isEmpty())
            raiseError(kCancelError, QStringLiteral("Cancel was selected."));
        FileName = answer;
    }
    QStringList answers;
    QStringList shown;
};

// The main window as the dialog sees it.
class RecordingMain : public QuietMainForm {
public:
    void Clients_Add() override { calls << QStringLiteral("Clients_Add"); }
    void Clients_Remove() override { calls << QStringLiteral("Clients_Remove"); }
    void Clients_Save() override { calls << QStringLiteral("Clients_Save"); }
    void openClientList(const QString& fileName) override { calls << QStringLiteral("openClientList ") + fileName; }
    void RefreshClientTree() override { calls << QStringLiteral("RefreshClientTree"); }
    FileOpenDialog* cdlMain() override { return &fileDialog; }
    bool serviceRunning() const override { return running; }
    int runModal(QDialog& dialog) override
    {
        modalTitles << dialog.windowTitle();
        return answerModal(dialog);
    }

    QStringList calls;
    QStringList modalTitles;
    std::function<int(QDialog&)> answerModal = [](QDialog&) { return int(QDialog::Rejected); };
    QueuedFileDialog fileDialog;
    bool running = false;
};

inline QString beside(const QString& name) { return platform::besideProgram(name); }

// The options of a returning user, stored in the per-user store.
inline void storeReturningUserOptions()
{
    COptions& o = data::gOptions();
    o.setSettingMode(2);
    init_option_defaults();
    o.setClientKeyType(0);
    o.setControlFunction(QStringLiteral("P"));
    o.setControlFuncArgs(QStringLiteral("Pings clients"));
    o.setClientFileName(beside(QStringLiteral("clientlist.txt")));
    o.setLoggingFileName(beside(QStringLiteral("logfile.txt")));
    o.setLoggingActionFile(beside(QStringLiteral("EventLog.txt")));
    o.setLoggingEvntFileName(beside(QStringLiteral("evntfile.txt")));
    o.setDomainName(QStringLiteral("TESTGROUP"));
    o.setChanged(false);
    RegistrySet(o, data::gProgramTitle);
}

inline QString stored(const QString& name)
{
    return GetSetting(data::gProgramTitle, QStringLiteral("Options"), name, QStringLiteral("<missing>"));
}

struct OptionsFixture {
    RecordingPresenter boxes;
    RecordingMain main;
    colClients clients;
    QStringList opened;              // files handed to the desktop
    int beeps = 0;
    std::unique_ptr<frmOptions> dialog;

    OptionsFixture()
    {
        QDir(programHome()).removeRecursively();
        QDir().mkpath(programHome());
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        data::gProgramTitle = QStringLiteral("Rallion");
        storeReturningUserOptions();
        setDesktopFileOpener([this](const QString& path) {
            opened << path;
            return true;
        });
        static int* beepCounter = nullptr;
        beepCounter = &beeps;
        setBeepHandler([] { ++*beepCounter; });
    }
    ~OptionsFixture()
    {
        dialog.reset();
        setDesktopFileOpener(nullptr);
        dialogs::removeSendMailSettings();
        setBeepHandler(nullptr);
    }

    frmOptions& open(int tab = 0)
    {
        dialog = std::make_unique<frmOptions>();
        dialog->myCli = &clients;
        dialog->myMain = &main;
        dialog->InitTab = qint16(tab);
        dialog->show();
        return *dialog;
    }

    QStringList boxTexts() const
    {
        QStringList t;
        for (const auto& b : boxes.shown)
            t << b.text;
        return t;
    }
    QString lastBox() const { return boxes.shown.isEmpty() ? QString() : boxes.shown.last().text; }

    // A client of the list (key by address).
    void addClient(const QString& name, const QString& address)
    {
        qint32 id = 0;
        bool duplicate = false;
        clients.Add(id, 1, 0, name, address, QString(), 0, Date(), 1, Date(), QString(), duplicate,
                    address.isEmpty() ? name : address);
    }
};

} // namespace rln::test
