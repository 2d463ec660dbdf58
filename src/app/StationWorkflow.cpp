// The card display as the window shows it: the display operations, and what
// the card workflow reports (a card waiting, an answer, an error).

#include "app/VNWindowsMainForm.h"

#include "i18n/Translate.h"
#include "link/TethText.h"
#include "station/TimeOfDay.h"
#include "platform/MessageDlg.h"
#include "ui/TextPanel.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QThread>

namespace {
// Shared by the field colours and the error display.
const QColor kBlack(0, 0, 0);
const QColor kRed(0xFF, 0x00, 0x00);

// Changes only the text colour in the label's own palette. The other roles are left as they are.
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

// Codes 0, 2, 3, 4 and 99 each have their own text. Any other code, including 1, shows "? Not
// computed ?" in orange; for example, 5 gives the orange look.
StatusLook statusLook(int code)
{
    const QColor orange(0xFF, 0xA5, 0x00), darkRed(0x8B, 0x00, 0x00);
    switch (code) {
    case 0: return {Translate(QStringLiteral("OK")), QColor(0x90, 0xEE, 0x90), QColor(0x00, 0x64, 0x00)};
    case 2: return {Translate(QStringLiteral("VN_Aufgegeben")), kRed, Qt::white};
    case 3: return {Translate(QStringLiteral("VN_Fehlstempel")), kRed, Qt::white};
    case 4: return {Translate(QStringLiteral("VN_Disqualifiziert")), orange, darkRed};
    case 99: return {Translate(QStringLiteral("VN_Undefined")), orange, darkRed};
    default: return {Translate(QStringLiteral("? Not computed ?")), orange, darkRed};
    }
}

// The status panel while no result is on display.
const QColor kNeutralFill(0xE6, 0xE6, 0xE6);
const QColor kNeutralText(0x50, 0x50, 0x50);
} // namespace

QString TVNWindowsMainForm::TimeOfDay()
{
    return StationTimeOfDay();
}

// Runs the item directly on the window's thread. From another thread it is queued to the window
// and runs later, so the caller must not rely on it having run.
void TVNWindowsMainForm::runOnUi(std::function<void()> item)
{
    if (QThread::currentThread() == thread())
        item();
    else
        QMetaObject::invokeMethod(this, std::move(item), Qt::QueuedConnection);
}

// Shows the captions as placeholders, hides the comment and makes the status neutral. Nested
// runOnUi calls already run on the UI thread, so they execute directly.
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
        // No result yet: a neutral panel, never the previous card's "OK".
        ClearChipStatus();
    });
}

// Like InitChipFields, but it empties the fields instead of showing captions.
void TVNWindowsMainForm::ClearChipFields()
{
    runOnUi([this] {
        setTextColor(fld_ChipClub, kBlack);
        for (QLabel* l : {static_cast<QLabel*>(fld_ChipNr), fld_ChipReadTime, fld_ChipName, fld_ChipClub, fld_ChipKat,
                          static_cast<QLabel*>(fld_ChipZeit)})
            l->clear();
        fld_ChipComment->clear();
        fld_ChipComment->hide();
        // No result yet: a neutral panel, never the previous card's "OK".
        ClearChipStatus();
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

// Clears the fields first, then writes the text in red in the club field and beeps by itself. The
// text is passed through Translate here.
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
        // TethReadField is called nine times from a 1-based position with ';' separators and '"'
        // quoting. Everything before the final position goes on the timestamped line, and the rest
        // goes on a second line indented by 16 spaces.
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
    // Skipped when the window is closing, the line is empty or there is no driver.
    if (IsClosing || AZeile.isEmpty() || !ChipTreiber)
        return;
    runOnUi([this, AZeile] {
        // Checked again because a queued call may run after the driver is gone.
        if (ChipTreiber)
            ChipTreiber->WritetoProtokoll(TimeOfDay() + QLatin1Char(' ') + AZeile);
    });
}

void TVNWindowsMainForm::TethBeep()
{
    runOnUi([] { PlayBeep(BeepKind::Hand); });
}

void TVNWindowsMainForm::ClearChipStatus()
{
    runOnUi([this] {
        fld_ChipStatus->setText(QString());
        fld_ChipStatus->SetColors(kNeutralFill, kNeutralText);
    });
}

// Both the reset and the new values go through runOnUi in this order. A queued reset therefore
// cannot overwrite the chip number.
void TVNWindowsMainForm::ShowCardWaiting(qint32 chipNr)
{
    InitChipFields();
    runOnUi([this, chipNr] {
        fld_ChipNr->setText(QString::number(chipNr));
        fld_ChipReadTime->setText(TimeOfDay());
        fld_ChipClub->setText(Translate(QStringLiteral("Warte auf den Varnel Server ...")));
    });
}

// The answer is copied into the item, so a queued call does not depend on the caller's object. The
// read time is the local time of display. A comment is shown only when there is a status.
void TVNWindowsMainForm::ShowAnswer(const TServerAnswer& a)
{
    InitChipFields();
    runOnUi([this, a] {
        fld_ChipNr->setText(a.ChipNr);
        fld_ChipReadTime->setText(TimeOfDay());
        fld_ChipName->setText(a.Name);
        fld_ChipClub->setText(a.Club);
        fld_ChipKat->setText(a.Kat);
        fld_ChipZeit->setText(a.Zeit);
        if (a.Status) {
            SetChipStatus(*a.Status);
            if (!a.Comment.isEmpty())
                ShowChipComment(a.Comment);
        } else {
            // A status that is not a number is no result: never the "OK" look.
            fld_ChipStatus->setText(Translate(QStringLiteral("? Not computed ?")));
            fld_ChipStatus->SetColors(kRed, Qt::white);
            TethBeep();
        }
    });
}

// Errors of the journal go to the main status hint in red, not to the card fields.
void TVNWindowsMainForm::ShowJournalError(const QString& text)
{
    runOnUi([this, text] {
        QPalette p = MainStatusHint->palette();
        p.setColor(QPalette::WindowText, kRed);
        MainStatusHint->setPalette(p);
        MainStatusHint->setText(text);
        TethBeep();
    });
}
