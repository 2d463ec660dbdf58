#pragma once
// What the tethering layer tells its users about remote managers, remote
// profiles and arriving resources. Plain values, copied freely.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// A manager found by discovery (or met when it paired with us).
struct TTethManagerInfo {
    QString ManagerIdentifier; // "{8 hex digits-...}"
    QString ManagerName;       // host name of the peer
    QString ManagerText;       // e.g. "Quillmark Chip Server"
    QString ConnectionString;  // "address$port" of its pairing listener
    QString ManagerAdapters = QStringLiteral("Network");
    QString Version;
    QString Adapter = QStringLiteral("Network");
};

struct TTethAllowedConnection {
    QString ProtocolType = QStringLiteral("TCP");
    QString AdapterType = QStringLiteral("Network");
    QString Connection; // "address$port"
};

struct TTethProfileInfo {
    QString ManagerIdentifier;
    QString ProfileIdentifier;
    QString ProfileText;
    QString ProfileGroup;
    QString ProfileType = QStringLiteral("App");
    int ProfileVersion = 1;
    QList<TTethAllowedConnection> AllowedConnections;
};

enum class TTethResourceType { String, Stream };

// A resource as it arrived: its description (the hint) and its value.
struct TTethRemoteResource {
    QString Hint;
    TTethResourceType ResType = TTethResourceType::String;
    QByteArray Value; // UTF-8 text for strings, raw bytes for streams

    QString AsString() const { return QString::fromUtf8(Value); }
    const QByteArray& AsStream() const { return Value; }
};

Q_DECLARE_METATYPE(TTethManagerInfo)
Q_DECLARE_METATYPE(TTethProfileInfo)
Q_DECLARE_METATYPE(TTethRemoteResource)

// Where the profile's manager was reached: its first allowed connection
// ("address$port"), empty without one.
QString TethProfileConnection(const TTethProfileInfo& profile);

// Name, or the short identifier of the profile's manager when Name is empty,
// then " [" + address + "]"; the address is the first allowed connection up to
// its "$" (empty when the profile lists no connection).
QString TethProfileDisplay(const QString& name, const TTethProfileInfo& profile);

// The local host name resolved to its first IPv4 address in dotted form
// (any first address when it has no IPv4 one); empty when it cannot be resolved.
QString TethLocalIP();
