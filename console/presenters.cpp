/*
 * Puts Qt dialogs behind the lower layers' hooks for message boxes, input boxes, the bell and the
 * desktop rectangle. installPresenters registers two file-scope presenter objects, a beep function
 * and a primary-screen rectangle, and removePresenters clears all four hooks. BoxPresenter turns a
 * request's button set into Qt standard buttons, runs the box modally and maps the clicked button
 * back to an mb answer. Its notify shows a non-modal box, replacing any notice still open.
 */
#include "console/presenters.h"

#include "data/common.h"
#include "data/inputbox.h"
#include "data/prompt.h"
#include "views/helppages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace rln::console {

namespace {

QMessageBox::Icon iconOf(const MessageRequest& r)
{
    // Any icon value not listed gives a box without an icon.
    switch (r.icon()) {
    case mb::Critical: return QMessageBox::Critical;
    case mb::Question: return QMessageBox::Question;
    case mb::Exclamation: return QMessageBox::Warning;
    case mb::Information: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

class BoxPresenter : public MessagePresenter {
public:
    int show(const MessageRequest& r) override
    {
        // Parented to whichever window is active; with none, the box is top-level.
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(r.title);
        // CRLF line ends become plain newlines for Qt's text.
        box.setText(QString(r.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        box.setIcon(iconOf(r));
        // The buttons in their order, with the answer each gives.
        QList<QPair<QMessageBox::StandardButton, int>> buttons;
        switch (r.buttons()) {
        case mb::OKCancel: buttons = {{QMessageBox::Ok, mb::OK}, {QMessageBox::Cancel, mb::Cancel}}; break;
        case mb::AbortRetryIgnore:
            buttons = {{QMessageBox::Abort, mb::Abort}, {QMessageBox::Retry, mb::Retry}, {QMessageBox::Ignore, mb::Ignore}};
            break;
        case mb::YesNoCancel:
            buttons = {{QMessageBox::Yes, mb::Yes}, {QMessageBox::No, mb::No}, {QMessageBox::Cancel, mb::Cancel}};
            break;
        case mb::YesNo: buttons = {{QMessageBox::Yes, mb::Yes}, {QMessageBox::No, mb::No}}; break;
        case mb::RetryCancel: buttons = {{QMessageBox::Retry, mb::Retry}, {QMessageBox::Cancel, mb::Cancel}}; break;
        // Any other button set, OKOnly included, gets a single OK.
        default: buttons = {{QMessageBox::Ok, mb::OK}}; break;
        }
        for (const auto& b : buttons)
            box.addButton(b.first);
        // The default index is clamped to the buttons there are: 5 on YesNo gives 1 (No), and -1
        // gives 0.
        const int def = qBound(0, r.defaultIndex(), int(buttons.size()) - 1);
        box.setDefaultButton(buttons[def].first);
        // Closing the box answers as its last button (Cancel, No or OK) would.
        box.setEscapeButton(box.button(buttons.last().first));
        // A box bound to the help file opens the page of its context on F1.
        if (!r.helpFile.isEmpty()) {
            // The shortcut is owned by the box, so it goes when the box is destroyed; the context
            // is copied into the lambda.
            auto* help = new QShortcut(QKeySequence(Qt::Key_F1), &box);
            const qint32 context = r.helpContext;
            QObject::connect(help, &QShortcut::activated, &box, [context] { views::showHelp(context); });
        }
        box.exec();
        const auto clicked = box.standardButton(box.clickedButton());
        for (const auto& b : buttons)
            if (b.first == clicked)
                return b.second;
        // If the clicked button matches none in the list, the last button's answer is given.
        return buttons.last().second;
    }

    // Shown and left open: nothing waits for it to close. A notice still
    // open is replaced by the next, so they do not pile up.
    void notify(const MessageRequest& r) override
    {
        // m_notice turns null once the old box deletes itself on close, so only a notice that is
        // still open gets closed.
        if (m_notice)
            m_notice->close();
        auto* box = new QMessageBox(QApplication::activeWindow());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->setWindowTitle(r.title);
        box->setText(QString(r.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        box->setIcon(iconOf(r));
        box->setStandardButtons(QMessageBox::Ok);
        m_notice = box;
        box->show();
    }

private:
    QPointer<QMessageBox> m_notice;
};

class InputDialogPresenter : public InputPresenter {
public:
    QString ask(const InputRequest& r) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(QApplication::activeWindow(), r.title, r.prompt, QLineEdit::Normal,
                                                   r.defaultText, &ok);
        // Cancel gives an empty string, the same as an empty entry.
        return ok ? text : QString();
    }
};

// File-scope instances, so the pointers handed to the hooks stay valid until the program ends.
BoxPresenter g_boxes;
InputDialogPresenter g_inputs;

void ring() { QApplication::beep(); }

} // namespace

void installPresenters(bool dialogs)
{
    // Without dialogs, the message and input hooks are left as they were, but the bell and desktop
    // hooks are still set.
    if (dialogs) {
        setMessagePresenter(&g_boxes);
        setInputPresenter(&g_inputs);
    }
    setBeepHandler(&ring);
    setDesktopRectProvider([] {
        DesktopRect r;
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect g = s->geometry();
            // Right and bottom are left plus width and top plus height: a 1920x1080 screen at 0,0
            // gives {0,0,1920,1080}. With no primary screen, a default DesktopRect is returned.
            r = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        }
        return r;
    });
}

void removePresenters()
{
    // All four hooks are cleared, including those left unset by a start without dialogs.
    setMessagePresenter(nullptr);
    setInputPresenter(nullptr);
    setBeepHandler(nullptr);
    setDesktopRectProvider(nullptr);
}

} // namespace rln::console
