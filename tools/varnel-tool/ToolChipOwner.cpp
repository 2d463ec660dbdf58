/*
 * While a DialogsAsErrorLines lives, every message dialog prints as a code-0 error line and
 * answers OK; its destructor installs empty hooks again.
 */
#include "ToolChipOwner.h"

#include "ToolOutput.h"
#include "i18n/Translate.h"
#include "platform/MessageDlg.h"

DialogsAsErrorLines::DialogsAsErrorLines()
{
    UiHooks h;
    h.messageDlg = [](QObject*, TQMMsgDlgTyp, const QString&, const QString& text) {
        PrintErrorLine(0, Translate(text));
        return int(mrOk);
    };
    SetUiHooks(h);
}

DialogsAsErrorLines::~DialogsAsErrorLines()
{
    SetUiHooks(UiHooks());
}
