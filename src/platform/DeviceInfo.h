#pragma once
// What the system knows about one serial port; empty fields are unknown.

#include <QString>

struct TDeviceInfo {
    QString Description;
    QString Device;
    QString DeviceName;
    QString Driver;
    QString DriverProvider;
    QString DriverVersion;
    QString EnumeratorName;
    QString FriendlyName;
    QString Instance;
    QString Location;
    QString Manufacturer;
    QString PhysicalName;
    QString ReportedDescription;
    QString Service;

    bool operator==(const TDeviceInfo&) const = default;
};
