#pragma once
// Finds the German texts a source file passes to Translate (or marks with
// NativeText) as literals, so that the language file can be checked against
// the code.

#include <QList>
#include <QString>

struct TranslateCall {
    QString file;
    int line = 0;
    QString text; // the literal's value, C escapes resolved
};

// Comments blanked out (newlines kept, so line numbers stay right).
QString StripComments(const QString& source);

// Every Translate("..."), Translate(QStringLiteral("...")), Translate(u"..."_s),
// Translate(QLatin1String("...")) and NativeText("...") with a literal
// argument (adjacent literals joined). Calls with other arguments are skipped.
QList<TranslateCall> FindTranslateCalls(const QString& source, const QString& fileName);

// Literals put straight on a widget: the first argument of a text setter
// (setText, setToolTip, setWindowTitle, setTitle, setPlaceholderText,
// setStatusTip, addItem, SetMessage) or of a captioned widget's constructor
// (new QLabel, QPushButton, QRadioButton, QCheckBox, QGroupBox, MakeGroup).
QList<TranslateCall> FindWidgetLiterals(const QString& source, const QString& fileName);
