#pragma once
// Which objects and which of their properties the translator touches.
// An object's string properties are its writable QString meta-properties;
// a window "owns" every descendant that carries an object name of its own
// (Qt's inner parts of composite widgets have none or one starting "qt_").

#include <QList>
#include <QMetaProperty>
#include <QString>

class QObject;

namespace TranslatableProperties {

// False when the upper-cased property name contains one of the fragments of
// names that are never translated (NAME, SIZE, PASSWORD, ...), or names a
// property that holds a document or style code rather than a caption.
bool IsTranslatable(const char* propertyName);

// Edit fields whose text the operator types; their text is never translated.
bool IsInputField(const QObject* object);
// The writable QString properties of `object` that pass IsTranslatable.
QList<QMetaProperty> StringProperties(const QObject* object);

// The owner followed by its named descendants in tree order, leaving out
// translator objects.
QList<QObject*> OwnedComponents(QObject* owner);

// A key that tells the components of one owner apart: the names of the path
// below the owner (an unnamed step counts by its index), the owner's own name
// for the owner.
QString ComponentKey(const QObject* owner, const QObject* component);

} // namespace TranslatableProperties
