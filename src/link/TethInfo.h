#pragma once
// What the tethering layer tells its users about remote managers, remote
// profiles and arriving resources. Plain values, copied freely.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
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
// (any first address when it has no IPv4 one); empty when it cannot be
// resolved or is not resolved yet. Never waits: the name is resolved in the
// background (again at most once a minute) and the last result is kept;
// TTethLocalAddress tells when it changes.
QString TethLocalIP();

class QHostInfo;
// The first IPv4 address of a lookup in dotted form, else its first address.
QString TethFirstAddress(const QHostInfo& info);

// The process's one background resolver behind TethLocalIP.
class TTethLocalAddress : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 60000;
    // Null without an application object (nothing to run a lookup on).
    static TTethLocalAddress* Instance();
    // The last result; starts a lookup when none ran or the last is old.
    QString Address();

signals:
    void Changed(const QString& address);

private:
    using QObject::QObject;
    QString address_;
    bool running_ = false;
    qint64 lastStartMs_ = -1;
};
