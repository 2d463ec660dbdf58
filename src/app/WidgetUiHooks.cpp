#include "app/WidgetUiHooks.h"

#include "app/MessageDialog.h"

#include <QApplication>
#include <QGuiApplication>

#ifdef VARNEL_HAVE_CANBERRA
#include <canberra.h>
#endif

namespace {
#ifdef VARNEL_HAVE_CANBERRA
// One context for the process; null when no sound system could be opened.
ca_context* soundContext()
{
    static ca_context* ctx = [] {
        ca_context* c = nullptr;
        if (ca_context_create(&c) != CA_SUCCESS)
            return static_cast<ca_context*>(nullptr);
        ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "Varnel", nullptr);
        if (ca_context_open(c) != CA_SUCCESS) {
            ca_context_destroy(c);
            return static_cast<ca_context*>(nullptr);
        }
        return c;
    }();
    return ctx;
}
#endif

bool waitCursorSet = false;
} // namespace

const char* BeepEventId(BeepKind kind)
{
    switch (kind) {
    case BeepKind::Hand: return "dialog-error";
    case BeepKind::Exclamation: return "dialog-warning";
    default: return "bell";
    }
}

void PlayDesktopBeep(BeepKind kind)
{
#ifdef VARNEL_HAVE_CANBERRA
    // ca_context_play returns at once; the sound plays on the sound server.
    if (ca_context* c = soundContext())
        if (ca_context_play(c, 0, CA_PROP_EVENT_ID, BeepEventId(kind), nullptr) == CA_SUCCESS)
            return;
#else
    Q_UNUSED(kind);
#endif
    QApplication::beep();
}

void SetWaitCursor(bool wait)
{
    // The screen cursor is one setting: the hourglass or the default, not a stack.
    if (wait && !waitCursorSet) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursorSet = true;
    } else if (!wait && waitCursorSet) {
        QGuiApplication::restoreOverrideCursor();
        waitCursorSet = false;
    }
}

void InstallWidgetUiHooks()
{
    UiHooks h;
    h.messageDlg = ExecMessageDlg;
    h.beep = PlayDesktopBeep;
    h.waitCursor = SetWaitCursor;
    SetUiHooks(h);
}
