#pragma once
// A SPORTident card as one JSON object, keyed by the card's field names.

#include "chip/si/SiControlCard.h"

#include <QJsonObject>

QJsonObject SiCardToJson(const TSIControlCard& card);
