#pragma once
// What a driver knows of the window that owns it: a component name (its
// settings section), a handler for chip messages, and the trace window.

#include <QString>

class QObject;

// Message numbers kept from the window messages they were (WM_USER = 0x400).
constexpr int WM_USER = 0x400;
constexpr int WM_CHIPERROR = WM_USER + 96;
constexpr int WM_CHIPPROGRESS = WM_USER + 97;
constexpr int WM_CHIPREAD = WM_USER + 98;

// One line sink of the protocol: the trace window's text list.
class IProtocolSink {
public:
    virtual ~IProtocolSink() = default;
    virtual void AppendLine(const QString& line) = 0;
};

class IChipOwner {
public:
    virtual ~IChipOwner() = default;
    virtual QString ChipOwnerName() const = 0;
    // Context for queued delivery and parent of dialogs; posted messages to a
    // destroyed owner are dropped.
    virtual QObject* ChipOwnerObject() = 0;
    virtual void ChipMessage(int msg, quint16 wParam, qintptr lParam) = 0;
    // Creates and shows the trace window in debug mode; null when there is none.
    virtual IProtocolSink* CreateChipDebugForm() { return nullptr; }
};

// Queued delivery on the UI thread, after the running handler returns.
void PostChipMessage(IChipOwner* owner, int msg, quint16 wParam, qintptr lParam);
// Synchronous delivery; returns once the owner has handled it.
void SendChipMessage(IChipOwner* owner, int msg, quint16 wParam, qintptr lParam);
