#pragma once
// Readable failure messages for the project's value types in test assertions.

#include "chip/StempelRec.h"

#include <ostream>

// code/day/time, as the captures' notes and the card JSON show a punch.
inline void PrintTo(const TStempelRec& p, std::ostream* os)
{
    *os << p.CodeNr << "/" << p.CodeTag << "/" << p.CodeZeit;
}
