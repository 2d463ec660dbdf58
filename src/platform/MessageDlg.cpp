/*
 * Routes dialogs and beeps through one process-wide UiHooks that SetUiHooks replaces; without an
 * installed dialog hook, messages go to the log and get a default answer.
 */
#include "platform/MessageDlg.h"

#include <QDebug>

namespace {
UiHooks& hooks()
{
    static UiHooks h;
    return h;
}

// The answer when nothing is shown: mdtFrage and mdtFrageAbbruch give mrYes (6), mdtFrageNein
// gives mrNo (7), mdtFrageAbbruchAlle gives mrCancel (2), and every other type gives mrOk (1).
int defaultResult(TQMMsgDlgTyp typ)
{
    switch (typ) {
    case mdtFrage:
    case mdtFrageAbbruch:
        return mrYes;
    case mdtFrageNein:
        return mrNo;
    case mdtFrageAbbruchAlle:
        return mrCancel;
    default:
        return mrOk;
    }
}
} // namespace

void SetUiHooks(UiHooks h)
{
    hooks() = std::move(h);
}

const UiHooks& CurrentUiHooks()
{
    return hooks();
}

int ShowMessageDlg(QObject* owner, TQMMsgDlgTyp typ, const QString& caption, const QString& text)
{
    if (hooks().messageDlg)
        return hooks().messageDlg(owner, typ, caption, text);
    // No window layer: the message must still be seen by whoever runs us.
    qWarning().noquote() << caption + ":" << text;
    return defaultResult(typ);
}

void ShowErrorDlg(QObject* owner, const QString& text)
{
    // The beep plays first because the dialog hook may block until it is closed.
    PlayBeep(BeepKind::Default);
    ShowMessageDlg(owner, mdtFehler, QStringLiteral("Fehler"), text);
}

void ShowInfoDlg(QObject* owner, const QString& caption, const QString& text)
{
    ShowMessageDlg(owner, mdtMeldung, caption, text);
}

void PlayBeep(BeepKind kind)
{
    if (hooks().beep)
        hooks().beep(kind);
}
