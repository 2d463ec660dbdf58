#pragma once
// The station's own keys in section "Settings": station name and password
// (the password in clear text, as the server pairing has always read it),
// chip system and Emit reader type.

#include <QString>

struct TStationSettings {
    QString Name;
    QString Password;
    qint32 ChipSystem = 1; // 1 SPORTident, 0 Emit
    quint8 EmTyp = 0;      // Emit reader type code

    // Every value other than 0 means SPORTident.
    bool IsEmit() const { return ChipSystem == 0; }
};

// Missing keys take the defaults: empty name and password, SPORTident,
// reader type 0. The reader type keeps the low 8 bits of the stored value.
TStationSettings ReadStationSettings(const QString& iniFileName);

// Name and password are stored together and only when both are non-empty;
// false when they were not stored (empty or not writable).
bool WriteNetworkSettings(const QString& iniFileName, const QString& name, const QString& password);
bool WriteChipSystem(const QString& iniFileName, qint32 chipSystem);
bool WriteEmitType(const QString& iniFileName, quint8 emTyp);
