#pragma once
// The global text lookup: every German text shown to the operator passes
// through it. Without a loaded language table the text itself comes back,
// with the stored line-break escape (backslash, backslash, n) turned into a
// line break.

#include <QString>
#include <functional>

QString Translate(const QString& text);

// Installed by the translator while it lives; an empty function uninstalls.
void SetTranslateFunction(std::function<QString(const QString&)> fn);
