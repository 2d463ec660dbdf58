#pragma once
// A SPORTident card as one JSON object, keyed by the card's field names.

#include "chip/si/SIControlCard.h"

#include <QJsonObject>

QJsonObject SiCardToJson(const TSIControlCard& card);
