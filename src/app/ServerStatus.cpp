// The server connection as the window shows and drives it: "Verbinden", the
// status panel, the server chooser and the network settings.

#include "app/VNWindowsMainForm.h"

#include "i18n/Translate.h"
#include "ui/SlidePanel.h"
#include "ui/TextPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

void TVNWindowsMainForm::miConnectClick()
{
    RestartLeseStation(true);
    ResetTethering();
    link_->ServerConnecting = true;
    ShowConnectionStatus();
    if (!link_->StartServerSearch()) {
        // Nothing to search with: back to the not-connected display, no message.
        link_->AllServersPaired = false;
        link_->ServerConnecting = false;
        ShowConnectionStatus();
    }
}

void TVNWindowsMainForm::ResetTethering()
{
    link_->ResetTethering();
}

void TVNWindowsMainForm::ShowProfileId()
{
    if (!IsClosing)
        fld_ProfileId->setText(aktClientName + QStringLiteral(" [") + link_->LocalAddress() + QLatin1Char(']'));
}

void TVNWindowsMainForm::ShowConnectionStatus()
{
    if (IsClosing)
        return;
    ShowProfileId();
    if (link_->ServerConnecting) {
        fld_Connected->setText(Translate(QStringLiteral("*** Suche Varnel Server ***")));
        fld_Connected->SetColors(QColor(0xFF, 0xA5, 0x00), QColor(0x00, 0x64, 0x00));
        link_->Servername.clear();
    } else if (link_->ServerConnected()) {
        fld_Connected->setText(Translate(QStringLiteral("Verbunden mit:")) + QLatin1Char(' ')
                               + link_->ConnectedServerDisplay(link_->Servername));
        fld_Connected->SetColors(QColor(0x90, 0xEE, 0x90), QColor(0x00, 0x64, 0x00));
        // Connected by itself while the operator was still to choose: the choice is made.
        if (pnServers->isVisibleTo(spMainMenu) && spMainMenu->isVisible()) {
            spMainMenu->Close();
            spMainMenu->hide();
        }
    } else {
        fld_Connected->setText(Translate(QStringLiteral("Keine Verbindung zum Varnel Server")));
        fld_Connected->SetColors(QColor(0xFF, 0xB6, 0xC1), QColor(0x8B, 0x00, 0x00));
        link_->Servername.clear();
    }
    InitChipFields();
}

void TVNWindowsMainForm::FillServerList(const QStringList& servers)
{
    fld_Servers->clear();
    fld_Servers->setCurrentRow(-1);
    fld_Servers->addItems(servers);
}

void TVNWindowsMainForm::ShowServerChooser(const QStringList& servers)
{
    FillServerList(servers);
    if (fld_Servers->count() > 0)
        fld_Servers->setCurrentRow(0);
    pnServers->show();
    spMainMenu->setVisible(true);
    spMainMenu->Open();
}

void TVNWindowsMainForm::fld_ServersClick()
{
    spMainMenu->Close();
    spMainMenu->hide();
    pnServers->hide();
    // The server it is connected to already: a second connect would only
    // drop the connection and a card on its way.
    if (link_->IsConnectedTo(fld_Servers->currentRow()))
        return;
    link_->ConnectToServer(fld_Servers->currentRow());
}

void TVNWindowsMainForm::btn_CfgSaveNetzwerkClick()
{
    if (fld_CfgName->text().isEmpty() || fld_CfgPassword->text().isEmpty()) {
        TethBeep();
        return;
    }
    ShowSettingsSaved(WriteNetworkSettings());
    ResetTethering();
    ShowConnectionStatus();
}
