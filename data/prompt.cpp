/*
 * Routes message boxes and notices to the installed presenter, or to a fallback that logs each box
 * and returns its default answer. An empty title is replaced by the program title. The bell goes
 * to an installed handler, or else to the debug log when gDebug is set.
 */
#include "data/prompt.h"

#include "data/common.h"
#include "data/globals.h"

namespace rln {

namespace {

MessagePresenter* g_presenter = nullptr;
void (*g_beep)() = nullptr;

// Without a screen nobody can answer: trace the box and take its default.
class DefaultPresenter : public MessagePresenter {
public:
    int show(const MessageRequest& r) override
    {
        debug_log(QStringLiteral("MsgBox [") + r.title + QStringLiteral("]: ") + r.text);
        return r.defaultAnswer();
    }
};

} // namespace

int MessageRequest::defaultAnswer() const
{
    // Rows are the button sets 0 to 5 and columns the default button 1 to 3. YesNo with
    // DefaultButton2 (style 4 + 256) gives buttons 4, index 1 and answer No; a value out of range
    // falls back to row or column 0.
    static const int answers[6][3] = {
        {mb::OK, mb::OK, mb::OK},
        {mb::OK, mb::Cancel, mb::Cancel},
        {mb::Abort, mb::Retry, mb::Ignore},
        {mb::Yes, mb::No, mb::Cancel},
        {mb::Yes, mb::No, mb::No},
        {mb::Retry, mb::Cancel, mb::Cancel},
    };
    const int b = buttons() <= 5 ? buttons() : 0;
    const int i = defaultIndex() <= 2 ? defaultIndex() : 0;
    return answers[b][i];
}

void MessagePresenter::notify(const MessageRequest& r)
{
    debug_log(QStringLiteral("Notice [") + r.title + QStringLiteral("]: ") + r.text);
}

void setMessagePresenter(MessagePresenter* presenter) { g_presenter = presenter; }

MessagePresenter* messagePresenter()
{
    static DefaultPresenter fallback;
    // The installed presenter is not owned and must outlive its use; the fallback is a static that
    // lasts the whole run.
    return g_presenter ? g_presenter : &fallback;
}

int msg_box(const QString& text, int style, const QString& title, const QString& helpFile, qint32 helpContext)
{
    MessageRequest r;
    r.text = text;
    r.style = style;
    r.title = title.isEmpty() ? data::gProgramTitle : title;
    r.helpFile = helpFile;
    r.helpContext = helpContext;
    return messagePresenter()->show(r);
}

void msg_notice(const QString& text, int style, const QString& title)
{
    MessageRequest r;
    r.text = text;
    r.style = style;
    r.title = title.isEmpty() ? data::gProgramTitle : title;
    messagePresenter()->notify(r);
}

void beep()
{
    if (g_beep)
        g_beep();
    else if (data::gDebug)
        debug_log(QStringLiteral("Beep"));
}

void setBeepHandler(void (*handler)()) { g_beep = handler; }

} // namespace rln
