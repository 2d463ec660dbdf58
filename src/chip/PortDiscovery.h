#pragma once
// Rules on serial port names and device descriptions: which ports are offered
// to the operator and how a SPORTident USB station is recognised.

#include "platform/DeviceInfo.h"

#include <QString>

// A port the device list may offer: a Windows-style COMn other than COM1, a
// serial device name of this system (ttyUSB*, ttyACM*, rfcomm*, ttyAMA*,
// ttyS1 and up; ttyS0 plays COM1's part) or a path added by hand.
bool IsComPortName(const QString& name);
// The port runs over a Bluetooth modem link.
bool IsBTHModem(const QString& service);
// A virtual null-modem port pair, never a read-out station.
bool IsCom0Com(const TDeviceInfo& info);
// The instance identifier names the SPORTident USB vendor.
bool IsSIUSBDevice(const QString& instance);
// Text after the last backslash of an instance identifier (its serial number).
QString GetInstanceSerial(const QString& instance);
