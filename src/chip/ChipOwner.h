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

// One error as the driver reported it. It reaches the owner later (it is
// posted), when LastErrorCode may already hold a newer error, so the owner
// takes code and text from here.
struct TChipErrorReport {
    quint8 code = 0;
    QString text;
};

class IChipOwner {
public:
    virtual ~IChipOwner() = default;
    virtual QString ChipOwnerName() const = 0;
    // Context for queued delivery and parent of dialogs; posted messages to a
    // destroyed owner are dropped.
    virtual QObject* ChipOwnerObject() = 0;
    virtual void ChipMessage(int msg, quint16 wParam, qintptr lParam) = 0;
    // A posted error report; unless overridden it arrives as WM_CHIPERROR
    // with the report's code as lParam.
    virtual void ChipError(quint16 wParam, const TChipErrorReport& report)
    {
        ChipMessage(WM_CHIPERROR, wParam, report.code);
    }
    // Creates and shows the trace window in debug mode; null when there is none.
    virtual IProtocolSink* CreateChipDebugForm() { return nullptr; }
};

// Queued delivery on the UI thread, after the running handler returns.
void PostChipMessage(IChipOwner* owner, int msg, quint16 wParam, qintptr lParam);
// Queued delivery of an error report, like PostChipMessage.
void PostChipError(IChipOwner* owner, quint16 wParam, const TChipErrorReport& report);
// Synchronous delivery; returns once the owner has handled it.
void SendChipMessage(IChipOwner* owner, int msg, quint16 wParam, qintptr lParam);
