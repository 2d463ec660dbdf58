#pragma once
// Wires the core's dialog, beep and wait-cursor hooks to the real widgets and
// the desktop's event sounds.

#include "platform/MessageDlg.h"

void InstallWidgetUiHooks();

// The desktop event sound used for a beep kind ("bell", "dialog-error", ...).
const char* BeepEventId(BeepKind kind);
// Plays the beep without waiting: the desktop sound where one can be played,
// else the display's bell. Never fails.
void PlayDesktopBeep(BeepKind kind);
void SetWaitCursor(bool wait);
