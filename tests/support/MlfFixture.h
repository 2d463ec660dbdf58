#pragma once
// Small language files written into a temporary folder, in the file's own
// encoding (Windows-1252, every field ending in the broken bar).

#include "i18n/LanguageFile.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class MlfFolder {
public:
    // Rows of fields; each field gets its terminator.
    QString Write(const QString& name, const QList<QStringList>& rows)
    {
        QStringList lines;
        for (const QStringList& r : rows) {
            QString line;
            for (const QString& f : r)
                line += f + QChar(LanguageFile::FieldEnd);
            lines << line;
        }
        return WriteBytes(name, LanguageFile::Encode(lines));
    }
    QString WriteBytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

// Native, Deutsch, English: a small file for the lookup tests.
inline QList<QStringList> ThreeLanguageRows()
{
    return {
        {"Native", "Deutsch", "English"},
        {"Bereit", QString::fromUtf8("Bereit"), "Ready"},
        {"Uebernehmen", QString::fromUtf8("Übernehmen"), "Apply"},
        {"Nur Englisch", "", "English only"},
        {"Zweizeilig\\\\nText", "Zweizeilig\\\\nText", "Two\\\\nlines"},
        {"  Mit Rand  ", "Mit Rand", "  With margin  "},
    };
}
