#pragma once
// Modal message dialogs, beeps and the wait cursor as the core sees them.
// The window layer installs the real widgets through SetUiHooks; without it
// (tools, core tests) dialogs go to the log and answer with their default.

#include <QString>
#include <functional>

class QObject;

enum TQMMsgDlgTyp : int {
    mdtFehler = 0,
    mdtMeldung = 1,
    mdtFrage = 2,
    mdtFrageNein = 3,
    mdtFrageIstOK = 4,
    mdtFrageAbbruch = 5,
    mdtFrageAbbruchAlle = 6,
};

// Modal results, with the values the dialogs have always returned.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
    mrAll = 12,
};

enum class BeepKind { Default, Hand, Exclamation };

struct UiHooks {
    // Shows the dialog modally; caption and text arrive untranslated.
    std::function<int(QObject* owner, TQMMsgDlgTyp typ, const QString& caption, const QString& text)> messageDlg;
    std::function<void(BeepKind)> beep;
    std::function<void(bool wait)> waitCursor;
};

// Replaces the installed hooks; members left empty fall back to the defaults.
void SetUiHooks(UiHooks hooks);
const UiHooks& CurrentUiHooks();

int ShowMessageDlg(QObject* owner, TQMMsgDlgTyp typ, const QString& caption, const QString& text);
// Default beep, then an error dialog titled "Fehler".
void ShowErrorDlg(QObject* owner, const QString& text);
void ShowInfoDlg(QObject* owner, const QString& caption, const QString& text);
void PlayBeep(BeepKind kind);
