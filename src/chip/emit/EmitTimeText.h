#pragma once
// Times in hundredths as the protocol shows them: h:mm:ss, or m:ss below one
// hour; with hundredths ",hh" appended. The no-time marker gives "".

#include <QString>

QString EmitTimeText(qint32 hundredths, bool withHundredths = false);
