// From a read card to the shown answer: the display operations, the card
// notification, sending, the server's answer, the chip log and driver errors.

#include "app/VNWindowsMainForm.h"

#include "i18n/Translate.h"
#include "link/TethText.h"
#include "platform/MessageDlg.h"
#include "ui/TextPanel.h"

#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QThread>
#include <QTime>

namespace {
const QColor kBlack(0, 0, 0);
const QColor kRed(0xFF, 0x00, 0x00);

void setTextColor(QLabel* l, const QColor& c)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

struct StatusLook {
    QString text;
    QColor fill;
    QColor textColor;
};

StatusLook statusLook(int code)
{
    const QColor orange(0xFF, 0xA5, 0x00), darkRed(0x8B, 0x00, 0x00);
    switch (code) {
    case 0: return {Translate(QStringLiteral("OK")), QColor(0x90, 0xEE, 0x90), QColor(0x00, 0x64, 0x00)};
    case 2: return {Translate(QStringLiteral("VN_Aufgegeben")), kRed, Qt::white};
    case 3: return {Translate(QStringLiteral("VN_Fehlstempel")), kRed, Qt::white};
    case 4: return {Translate(QStringLiteral("VN_Disqualifiziert")), orange, darkRed};
    case 99: return {Translate(QStringLiteral("VN_Undefined")), orange, darkRed};
    default: return {QStringLiteral("? Not computed ?"), orange, darkRed};
    }
}

const QString kNoServer = QStringLiteral("*** Kein Varnel Server verbunden!");
} // namespace

QString TVNWindowsMainForm::TimeOfDay()
{
    // The long format without the time zone Qt adds to it ("HH:mm:ss").
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return QTime::currentTime().toString(format.trimmed());
}

void TVNWindowsMainForm::runOnUi(std::function<void()> item)
{
    if (QThread::currentThread() == thread())
        item();
    else
        QMetaObject::invokeMethod(this, std::move(item), Qt::QueuedConnection);
}

void TVNWindowsMainForm::InitChipFields()
{
    runOnUi([this] {
        setTextColor(fld_ChipClub, kBlack);
        fld_ChipNr->setText(Translate(QStringLiteral("Chipnr")));
        fld_ChipReadTime->setText(Translate(QStringLiteral("Uhrzeit")));
        fld_ChipName->setText(Translate(QStringLiteral("Name")));
        fld_ChipClub->setText(Translate(QStringLiteral("Verein")));
        fld_ChipKat->setText(Translate(QStringLiteral("Kategorie")));
        fld_ChipZeit->setText(Translate(QStringLiteral("Zeit")));
        fld_ChipComment->clear();
        fld_ChipComment->hide();
        SetChipStatus(0);
    });
}

void TVNWindowsMainForm::ClearChipFields()
{
    runOnUi([this] {
        setTextColor(fld_ChipClub, kBlack);
        for (QLabel* l : {static_cast<QLabel*>(fld_ChipNr), fld_ChipReadTime, fld_ChipName, fld_ChipClub, fld_ChipKat,
                          static_cast<QLabel*>(fld_ChipZeit)})
            l->clear();
        fld_ChipComment->clear();
        fld_ChipComment->hide();
        SetChipStatus(0);
    });
}

void TVNWindowsMainForm::SetChipStatus(int AncKen)
{
    runOnUi([this, AncKen] {
        const StatusLook look = statusLook(AncKen);
        fld_ChipStatus->setText(look.text);
        fld_ChipStatus->SetColors(look.fill, look.textColor);
    });
}

void TVNWindowsMainForm::ShowChipComment(const QString& AFText)
{
    runOnUi([this, AFText] {
        fld_ChipComment->setText(AFText);
        fld_ChipComment->show();
    });
}

void TVNWindowsMainForm::ShowFehler(const QString& AFText)
{
    runOnUi([this, AFText] {
        ClearChipFields();
        TethBeep();
        setTextColor(fld_ChipClub, kRed);
        fld_ChipClub->setText(Translate(AFText));
    });
}

void TVNWindowsMainForm::WriteLog(const QString& AZeile)
{
    if (IsClosing)
        return;
    runOnUi([this, AZeile] {
        int pos = 1;
        QString field;
        for (int i = 0; i < 9; ++i)
            TethReadField(AZeile, pos, QLatin1Char(';'), field, QLatin1Char('"'));
        fld_ChipLog->appendPlainText(TimeOfDay() + QLatin1Char(' ') + AZeile.left(pos - 1));
        fld_ChipLog->appendPlainText(QString(16, QLatin1Char(' ')) + AZeile.mid(pos - 1));
    });
}

void TVNWindowsMainForm::WriteTethLog(const QString& AZeile)
{
    if (IsClosing || AZeile.isEmpty() || !ChipTreiber)
        return;
    runOnUi([this, AZeile] {
        if (ChipTreiber)
            ChipTreiber->WritetoProtokoll(TimeOfDay() + QLatin1Char(' ') + AZeile);
    });
}

void TVNWindowsMainForm::TethBeep()
{
    runOnUi([] { PlayBeep(BeepKind::Hand); });
}

void TVNWindowsMainForm::WMChipRead()
{
    if (IsChipReading || !ChipTreiber)
        return;
    ChipTreiber->ShowLED(ChipLSBusy);
    ProcessControlCard();
}

void TVNWindowsMainForm::ProcessControlCard()
{
    TBaseChipTreiber* d = ChipTreiber.get();
    if (!d)
        return;
    // Whatever happens, the cards delivered meanwhile are dropped.
    struct ClearCards {
        TBaseChipTreiber* d;
        ~ClearCards() { d->ControlcardListe.clear(); }
    } clearCards{d};

    if (!link_->ServerConnected()) {
        WriteTethLog(kNoServer);
        ShowFehler(kNoServer);
        d->ShowLED(ChipLSReady);
        return;
    }
    if (d->ControlcardListe.isEmpty()) {
        d->ShowLED(ChipLSReady);
        return;
    }
    d->ShowLED(ChipLSBusy);
    IsChipReading = true;
    const std::shared_ptr<TBaseControlCard> card = d->ControlcardListe.first();
    bool faulty = false;
    try {
        if (!card || !card->IsValid()) {
            faulty = true;
        } else if (card->ChipNr == LetzteChipNr && LetzterChipOK) {
            // Answered already: only acknowledge it to the station again.
            IsChipReading = false;
            d->SetSignal(true);
            d->ShowLED(ChipLSReady);
        } else {
            LetzterChipOK = false;
            InitChipFields();
            fld_ChipNr->setText(QString::number(card->ChipNr));
            fld_ChipReadTime->setText(TimeOfDay());
            fld_ChipClub->setText(Translate(QStringLiteral("Warte auf den Varnel Server ...")));
            link_->SendControlCard(IsEmit ? TethCodeEmitCard : TethCodeSICard, *card);
        }
    } catch (...) {
        faulty = true;
    }
    if (faulty) {
        PlayBeep(BeepKind::Exclamation);
        ShowFehler(QStringLiteral("Fehlerhafter Chip.\\\\nLesen Sie diesen Chip noch einmal!"));
        IsChipReading = false;
    }
}

bool TVNWindowsMainForm::ShowServerAnswer(const QString& AText)
{
    InitChipFields();
    bool complete = false;
    int pos = 1;
    QString field;
    auto next = [&] {
        TethReadField(AText, pos, QLatin1Char(';'), field, QLatin1Char('"'));
        return field;
    };
    fld_ChipNr->setText(next());
    fld_ChipReadTime->setText(TimeOfDay());
    fld_ChipName->setText(next());
    fld_ChipClub->setText(next());
    fld_ChipKat->setText(next());
    next();
    next();
    fld_ChipZeit->setText(next());
    bool numeric = false;
    const int status = next().toInt(&numeric);
    if (numeric) {
        SetChipStatus(status);
        if (!next().isEmpty())
            ShowChipComment(field);
        complete = true;
    }

    IsChipReading = false;
    LetzterChipOK = true;
    bool isNumber = false;
    const int nr = fld_ChipNr->text().toInt(&isNumber);
    LetzteChipNr = isNumber ? nr : -1;
    if (ChipTreiber) {
        ChipTreiber->ShowLED(ChipLSReady);
        ChipTreiber->SetSignal(true);
    }
    return complete;
}

void TVNWindowsMainForm::WMChipError()
{
    if (!ChipTreiber)
        return;
    if (ChipTreiber->LastErrorCode == ChipFehlerLesen) {
        ShowFehler(TimeOfDay() + QLatin1Char(' ') + ChipTreiber->GetChipFehlerText(ChipFehlerLesen, QByteArray()) + QStringLiteral("  ")
                   + Translate(QStringLiteral("Bitte nochmal versuchen!")));
        try {
            RestartLeseStation(false);
            if (ChipTreiber)
                ChipTreiber->ShowLED(ChipLSReady);
        } catch (...) {
        }
        return;
    }
    IsChipReading = false;
    LetzterChipOK = false;
    LetzteChipNr = -1;
    ShowFehler(ChipTreiber->GetChipFehlerText(ChipFehlerNichtBereit, QByteArray()) + QStringLiteral("  ") + TimeOfDay());
    ChipTreiber->ClosePort();
}
