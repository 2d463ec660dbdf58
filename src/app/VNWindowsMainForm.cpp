// The station window's life: creation, start-up, show, close, the settings it
// reads and writes, the translator and language change, chip messages.

#include "app/VNWindowsMainForm.h"

#include "app/TraceWindow.h"
#include "i18n/MLTranslator.h"
#include "i18n/Translate.h"
#include "platform/AddedPorts.h"
#include "platform/FormPlacement.h"
#include "platform/IniFile.h"
#include "platform/MessageDlg.h"
#include "platform/SerialComPort.h"
#include "platform/SilentAbort.h"
#include "platform/StationSettings.h"
#include "ui/GlyphButton.h"
#include "ui/PortLed.h"
#include "ui/SlidePanel.h"
#include "ui/TextPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>

TVNWindowsMainForm::TVNWindowsMainForm(TStationOptions options, QWidget* parent)
    : TUWPMainForm(parent), options_(std::move(options))
{
    setObjectName(QStringLiteral("VNWindowsMainForm"));
    setWindowTitle(QStringLiteral("Quillmark Varnel"));
    MainTitleText->setText(QStringLiteral("Quillmark Varnel"));
    btn_MainMenu->hide();

    buildWorkCard();
    buildChipLogCard();
    buildAboutCard();
    buildSettings();
    buildMenu();
    MainCardPanel->setCurrentWidget(MainWorkCard);

    // The serial port component (inactive) that the drivers use.
    if (options_.ComPort) {
        comPort_ = options_.ComPort;
        comPort_->setParent(this);
    } else {
        auto* port = new SerialComPort(this);
        comPort_ = port;
    }
    for (const QString& path : options_.Ports) {
        AddPortPath(path);
        if (auto* real = qobject_cast<SerialComPort*>(comPort_))
            real->AddManualDevice(path);
    }
    if (auto* real = qobject_cast<SerialComPort*>(comPort_))
        real->StartDeviceWatch();
    connect(comPort_, &ChipComPort::DeviceArrival, this,
            [this](const QString& n) { RunQuietly([&] { ComPortDeviceArrival(n); }); });
    connect(comPort_, &ChipComPort::DeviceRemoval, this,
            [this](const QString& n) { RunQuietly([&] { ComPortDeviceRemoved(n); }); });

    systems_ = options_.ChipSystems ? std::move(options_.ChipSystems) : CreateProductChipSystems();
    link_ = options_.ServerLink ? std::move(options_.ServerLink) : std::make_unique<TStationLink>(*this, options_.Link);

    started_ = Initialise();
}

TVNWindowsMainForm::~TVNWindowsMainForm()
{
    // The driver goes before the port and LED it uses.
    ChipTreiber.reset();
}

void TVNWindowsMainForm::InitAppCfg()
{
    SetAppName(QStringLiteral("Varnel"));
    cfg_ = TUWPAppCfg::Create<TVNWindowsAppCfg>(options_.ProgramFile);
    IsClosing = false;
    IsEmit = false;
    ServerConnecting = false;
    AllServersPaired = false;
    LetzterChipOK = false;
    LetzteChipNr = -1;
    LastSentMsg.clear();
    Servername.clear();
    ChipTreiber.reset();
}

QString TVNWindowsMainForm::IniDateiName() const
{
    return cfg_ ? cfg_->GetIniDateiName() : QString();
}

void TVNWindowsMainForm::ReadAppCfg()
{
    cfg_->ReadAppCfg();
}

void TVNWindowsMainForm::WriteAppCfg()
{
    cfg_->WriteAppCfg();
}

bool TVNWindowsMainForm::ConfigUseWindowsFont() const
{
    return cfg_->UseWindowsFont;
}

void TVNWindowsMainForm::SetConfigUseWindowsFont(bool on)
{
    cfg_->UseWindowsFont = on;
}

void TVNWindowsMainForm::SetConfigLanguage(int language)
{
    cfg_->Sprache = language;
}

void TVNWindowsMainForm::AssignHelpFile()
{
    cfg_->AssignHelpFile();
}

bool TVNWindowsMainForm::CreateTranslator()
{
    translator_ = new TMLTranslator(this, QString(), options_.LanguageFile);
    translator_->SaveOwnerNative();
    if (!translator_->SetLanguage(cfg_->Sprache)) {
        delete translator_;
        translator_ = nullptr;
        return false;
    }
    return true;
}

QStringList TVNWindowsMainForm::LanguageNames() const
{
    return translator_ ? translator_->LanguageList.mid(1) : QStringList();
}

int TVNWindowsMainForm::CurrentLanguage() const
{
    return translator_ ? translator_->Language() : cfg_->Sprache;
}

bool TVNWindowsMainForm::SwitchLanguage(int language)
{
    return translator_ && translator_->SetLanguage(language);
}

void TVNWindowsMainForm::InitForm()
{
    ReadSettings();
    fld_Version->setText(QString::fromLatin1(AppVersion));
}

void TVNWindowsMainForm::ReadSettings()
{
    const TStationSettings s = ReadStationSettings(IniDateiName());
    aktClientName = s.Name;
    aktClientPassword = s.Password;
    aktChipSystem = s.ChipSystem;
    IsEmit = s.IsEmit();
    aktEmTyp = s.EmTyp;
    fld_CsEmit->setChecked(IsEmit);
    fld_CsSI->setChecked(!IsEmit);
    fld_EmTyp->setCurrentIndex(IndexOfEmTyp(aktEmTyp));
    fld_CfgName->setText(aktClientName);
    fld_CfgPassword->setText(aktClientPassword);
}

void TVNWindowsMainForm::WriteNetworkSettings()
{
    const QString name = fld_CfgName->text();
    const QString password = fld_CfgPassword->text();
    ::WriteNetworkSettings(IniDateiName(), name, password);
    aktClientName = name;
    aktClientPassword = password;
}

void TVNWindowsMainForm::ShowForm()
{
    RunQuietly([this] {
        ShowConnectionStatus();
        CreateChipTreiber();
        UpdateDeviceCombo();
        ShowDeviceStatus();
        if (!aktClientName.isEmpty() && !aktClientPassword.isEmpty()) {
            miConnectClick();
        } else {
            spAppSettings->setVisible(true);
            spAppSettings->SetOpenedFlag(false);
            spAppSettings->Open();
        }
    });
}

void TVNWindowsMainForm::spAppSettingsOpened()
{
    if (!aktClientName.isEmpty() && !aktClientPassword.isEmpty())
        return;
    TethBeep();
    ShowInfoDlg(this, gbNetzwerk->property("title").toString(),
                QStringLiteral("Definieren Sie bitte Name und Passwort!"));
    fld_CfgName->setFocus();
}

void TVNWindowsMainForm::SaveForm()
{
    if (ChipTreiber) {
        try {
            ChipTreiber->WriteToIni();
        } catch (...) {
        }
    }
    TUWPMainForm::SaveForm();
}

void TVNWindowsMainForm::btn_CloseClick()
{
    spMainMenu->Close();
    spMainMenu->hide();
    IsClosing = true;
    close();
}

void TVNWindowsMainForm::btn_CfgSaveLanguageClick()
{
    TUWPMainForm::btn_CfgSaveLanguageClick();
    fld_Version->setText(QString::fromLatin1(AppVersion));
    ShowDeviceStatus();
    ShowConnectionStatus();
}

void TVNWindowsMainForm::miChipLogClick()
{
    MainCardPanel->setCurrentWidget(MainChipLogCard);
}

void TVNWindowsMainForm::ChipMessage(int msg, quint16, qintptr)
{
    RunQuietly([&] {
        if (msg == WM_CHIPREAD)
            WMChipRead();
        else if (msg == WM_CHIPERROR)
            WMChipError();
        // WM_CHIPPROGRESS has no handler here.
    });
}

IProtocolSink* TVNWindowsMainForm::CreateChipDebugForm()
{
    auto* form = new TOLChipDebugForm(this);
    form->show();
    return form;
}
