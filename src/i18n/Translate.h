#pragma once
// The global text lookup: every German text shown to the operator passes
// through Translate. While a translator lives it answers (trimmed, looked up
// without regard to case, line-break escape turned into CR LF); before there
// is one the text comes back untouched, escape included.

#include <QString>
#include <functional>

class QObject;

QString Translate(const QString& text);

// Translates the string properties of a window and its named descendants
// (used for windows created after start-up, such as the message dialog).
// Nothing happens while no translator exists.
void TranslateForm(QObject* form);

// Replaces the lookup while set (tests that want fixed translations without a
// language file); an empty function removes it again. It takes precedence
// over a living translator.
void SetTranslateFunction(std::function<QString(const QString&)> fn);

// Marks a German text that reaches Translate later (from a table or a
// variable), so that the language file check finds it in the sources.
constexpr const char* NativeText(const char* text) { return text; }
