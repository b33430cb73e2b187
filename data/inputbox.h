#pragma once
// Input boxes: a prompt, a title and a default text; the answer is the text
// typed, or an empty text when the user cancels. The console puts a presenter
// with a real dialog in place; without one (the service, tests) the box is
// traced and answered with an empty text, as a cancel.
#include <QString>

namespace rln {

struct InputRequest {
    QString prompt;
    QString title;
    QString defaultText;
};

class InputPresenter {
public:
    virtual ~InputPresenter() = default;
    virtual QString ask(const InputRequest& request) = 0;
};

// Puts a presenter in place (nullptr: the tracing one). Not owned.
void setInputPresenter(InputPresenter* presenter);

// Shows an input box; an empty title is the program title.
QString InputBox(const QString& prompt, const QString& title = QString(), const QString& defaultText = QString());

} // namespace rln
