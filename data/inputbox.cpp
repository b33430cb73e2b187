/*
 * Routes input boxes to a presenter set globally. With no presenter, the prompt is traced to the
 * debug log and an empty answer, read as a cancel, is returned.
 */
#include "data/inputbox.h"

#include "data/common.h"
#include "data/globals.h"

namespace rln {

namespace {
InputPresenter* g_input = nullptr;
}

void setInputPresenter(InputPresenter* presenter) { g_input = presenter; }

QString InputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    InputRequest r{prompt, title.isEmpty() ? data::gProgramTitle : title, defaultText};
    if (g_input)
        return g_input->ask(r);
    debug_log(QStringLiteral("InputBox [") + r.title + QStringLiteral("]: ") + r.prompt);
    return QString();
}

} // namespace rln
