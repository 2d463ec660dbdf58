// The server connection as the window shows and drives it: "Verbinden", the
// status panel and the network settings.

#include "app/VNWindowsMainForm.h"

#include "i18n/Translate.h"
#include "ui/TextPanel.h"

#include <QLabel>
#include <QLineEdit>

void TVNWindowsMainForm::miConnectClick()
{
    RestartLeseStation(true);
    ResetTethering();
    ServerConnecting = true;
    ShowConnectionStatus();
    if (!link_->StartServerSearch()) {
        // Nothing to search with: back to the not-connected display, no message.
        AllServersPaired = false;
        ServerConnecting = false;
        ShowConnectionStatus();
    }
}

void TVNWindowsMainForm::ResetTethering()
{
    ServerConnecting = false;
    link_->ResetTethering();
    Servername.clear();
}

void TVNWindowsMainForm::ShowConnectionStatus()
{
    fld_ProfileId->setText(aktClientName + QStringLiteral(" [") + link_->LocalAddress() + QLatin1Char(']'));
    if (ServerConnecting) {
        fld_Connected->setText(Translate(QStringLiteral("*** Suche Varnel Server ***")));
        fld_Connected->SetColors(QColor(0xFF, 0xA5, 0x00), QColor(0x00, 0x64, 0x00));
        Servername.clear();
    } else if (link_->ServerConnected()) {
        fld_Connected->setText(Translate(QStringLiteral("Verbunden mit:")) + QLatin1Char(' ')
                               + link_->ConnectedServerDisplay(Servername));
        fld_Connected->SetColors(QColor(0x90, 0xEE, 0x90), QColor(0x00, 0x64, 0x00));
    } else {
        fld_Connected->setText(Translate(QStringLiteral("Keine Verbindung zum Varnel Server")));
        fld_Connected->SetColors(QColor(0xFF, 0xB6, 0xC1), QColor(0x8B, 0x00, 0x00));
        Servername.clear();
    }
    InitChipFields();
}

void TVNWindowsMainForm::btn_CfgSaveNetzwerkClick()
{
    if (fld_CfgName->text().isEmpty() || fld_CfgPassword->text().isEmpty()) {
        TethBeep();
        return;
    }
    WriteNetworkSettings();
    ResetTethering();
    ShowConnectionStatus();
}
