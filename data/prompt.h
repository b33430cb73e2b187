#pragma once
// Message boxes and questions to the user. The console puts a presenter with
// real dialogs in place; the service and the tests never block on one: by
// default a box is traced and answered with its default button, and tests
// install a double that records each box and gives the answers they choose.
#include <QString>

namespace rln {

namespace mb {
// Buttons
constexpr int OKOnly = 0;
constexpr int OKCancel = 1;
constexpr int AbortRetryIgnore = 2;
constexpr int YesNoCancel = 3;
constexpr int YesNo = 4;
constexpr int RetryCancel = 5;
// Icons
constexpr int Critical = 16;
constexpr int Question = 32;
constexpr int Exclamation = 48;
constexpr int Information = 64;
// Default button
constexpr int DefaultButton1 = 0;
constexpr int DefaultButton2 = 256;
constexpr int DefaultButton3 = 512;
// Answers
constexpr int OK = 1;
constexpr int Cancel = 2;
constexpr int Abort = 3;
constexpr int Retry = 4;
constexpr int Ignore = 5;
constexpr int Yes = 6;
constexpr int No = 7;
} // namespace mb

struct MessageRequest {
    QString text;
    int style = 0;          // buttons + icon + default button
    QString title;
    QString helpFile;
    qint32 helpContext = 0;

    int buttons() const { return style & 0x0F; }
    int icon() const { return style & 0xF0; }
    int defaultIndex() const { return (style & 0xF00) >> 8; }
    // The answer of the default button.
    int defaultAnswer() const;
};

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // Shows the box (modally in the console) and returns the answer.
    virtual int show(const MessageRequest& request) = 0;
    // A message that asks nothing and must not hold up its caller (a run that
    // goes on meanwhile): the console shows it in a box that stays beside its
    // windows until closed; here it is only traced.
    virtual void notify(const MessageRequest& request);
};

// Puts a presenter in place (nullptr: the default one). Not owned.
void setMessagePresenter(MessagePresenter* presenter);
MessagePresenter* messagePresenter();

// Shows a message box through the presenter in place and returns the answer.
int msg_box(const QString& text, int style = mb::OKOnly, const QString& title = QString(),
            const QString& helpFile = QString(), qint32 helpContext = 0);

// Shows a message through the presenter in place without waiting for
// anyone to close it.
void msg_notice(const QString& text, int style = mb::OKOnly, const QString& title = QString());

// Sounds the bell (the console); elsewhere only traced.
void beep();
void setBeepHandler(void (*handler)());

} // namespace rln
