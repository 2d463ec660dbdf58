#pragma once
// The error codes a driver reports (ReportError) and the owner reads back
// from LastErrorCode. The numbers are what the owner and the tools print, so
// they keep their values; any other number is a general error.

#include <QtGlobal>

enum TChipFehlerCode : quint8 {
    ChipFehlerLesen = 1,           // a card or message failed its check: read again
    ChipFehlerKommunikation = 2,
    ChipFehlerBefehlUnbekannt = 3, // a message the driver does not know
    ChipFehlerNichtBereit = 4,     // station or port does not answer or cannot be opened
};
