#pragma once
// Texts on the station's widgets that read the same in every language and so
// have no line in the language file: the version the server checks, the build
// date, the web address and the developer's trace window.

#include <QStringList>

inline const QStringList& NeverTranslatedTexts()
{
    static const QStringList texts = {
        QStringLiteral("VN120AB"),
        QStringLiteral("15.3.2023"),
        QStringLiteral("https://www.quillmark.example/varnel"),
        QStringLiteral("Chip Debug Form"),
        QStringLiteral("Serial communication flow trace"),
    };
    return texts;
}
