#pragma once
// Commands typed (or piped) into a simulator, one per line.

#include <QObject>

class QSocketNotifier;

class SimStdin : public QObject {
    Q_OBJECT
public:
    explicit SimStdin(QObject* parent = nullptr);

signals:
    void Line(const QString& line);
    void Closed();

private:
    void onReadable();

    QSocketNotifier* notifier_ = nullptr;
    QByteArray pending_;
};
