// The station window's life: creation, start-up, show, close, the settings it
// reads and writes, the translator and language change, chip messages.

#include "app/VNWindowsMainForm.h"

#include "app/CaughtException.h"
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

#include <QListWidget>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>

// The cards, settings and menu are built before the port and the core objects; Initialise comes
// last, and because it is called from this constructor its virtual steps dispatch to this class's
// overrides. started_ keeps its result.
TVNWindowsMainForm::TVNWindowsMainForm(TStationOptions options, QWidget* parent)
    : TUWPMainForm(parent), options_(std::move(options))
{
    setObjectName(QStringLiteral("VNWindowsMainForm"));
    setWindowTitle(QStringLiteral("Quillmark Varnel"));
    MainTitleText->setText(QStringLiteral("Quillmark Varnel"));
    // This window does not use the title's menu button.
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
    // Every configured path goes into the port list; a real serial port also registers it as a
    // manually added device.
    for (const QString& path : options_.Ports) {
        AddPortPath(path);
        if (auto* real = qobject_cast<SerialComPort*>(comPort_))
            real->AddManualDevice(path);
    }
    // Device watching starts only for a real serial port, not for an injected one of another type.
    if (auto* real = qobject_cast<SerialComPort*>(comPort_))
        real->StartDeviceWatch();
    connect(comPort_, &ChipComPort::DeviceArrival, this,
            [this](const QString& n) { RunQuietly([&] { ComPortDeviceArrival(n); }); });
    connect(comPort_, &ChipComPort::DeviceRemoval, this,
            [this](const QString& n) { RunQuietly([&] { ComPortDeviceRemoved(n); }); });

    // Injected chip systems and server link are used when given; otherwise the product defaults
    // are created.
    systems_ = options_.ChipSystems ? std::move(options_.ChipSystems) : CreateProductChipSystems();
    link_ = options_.ServerLink ? std::move(options_.ServerLink) : std::make_unique<TStationLink>(options_.Link);
    workflow_ = std::make_unique<TCardWorkflow>();
    // Signals can be connected only once link and workflow exist.
    connectCore();

    started_ = Initialise();
}

TVNWindowsMainForm::~TVNWindowsMainForm()
{
    // Nothing the link or the workflow still says reaches the dying window.
    disconnect(link_.get(), nullptr, this, nullptr);
    disconnect(workflow_.get(), nullptr, this, nullptr);
    // The driver goes before the port and LED it uses.
    ChipTreiber.reset();
}

void TVNWindowsMainForm::connectCore()
{
    IStationServerLink* link = link_.get();
    connect(link, &IStationServerLink::ConnectionChanged, this, [this] { RunQuietly([this] { ShowConnectionStatus(); }); });
    connect(link, &IStationServerLink::LocalAddressChanged, this, [this] { RunQuietly([this] { ShowProfileId(); }); });
    // These two slots are connected without RunQuietly.
    connect(link, &IStationServerLink::ServerListChanged, this, &TVNWindowsMainForm::FillServerList);
    connect(link, &IStationServerLink::ChooseServer, this, &TVNWindowsMainForm::ShowServerChooser);
    connect(link, &IStationServerLink::ErrorMessage, this, [this](const QString& text) { ShowErrorDlg(this, text); });
    connect(link, &IStationServerLink::VersionRefused, this,
            [this] { ShowFehler(QStringLiteral("Varnel Server: App-Version falsch")); });
    connect(link, &IStationServerLink::Log, this, &TVNWindowsMainForm::WriteTethLog);
    connect(link, &IStationServerLink::Beep, this, &TVNWindowsMainForm::TethBeep);
    connect(fld_Servers, &QListWidget::itemClicked, this, [this] { RunQuietly([this] { fld_ServersClick(); }); });

    // After the window's own reactions to the link: a lost server first
    // resets the status display, then the workflow names the lost card.
    TCardWorkflow* wf = workflow_.get();
    wf->SetLink(link);
    connect(wf, &TCardWorkflow::CardWaiting, this, &TVNWindowsMainForm::ShowCardWaiting);
    connect(wf, &TCardWorkflow::AnswerShown, this, &TVNWindowsMainForm::ShowAnswer);
    connect(wf, &TCardWorkflow::Fehler, this, &TVNWindowsMainForm::ShowFehler);
    connect(wf, &TCardWorkflow::ChipLog, this, &TVNWindowsMainForm::WriteLog);
    connect(wf, &TCardWorkflow::TethLog, this, &TVNWindowsMainForm::WriteTethLog);
    connect(wf, &TCardWorkflow::JournalError, this, &TVNWindowsMainForm::ShowJournalError);
    connect(wf, &TCardWorkflow::RestartLeseStationRequested, this, &TVNWindowsMainForm::RestartLeseStation);
}

void TVNWindowsMainForm::InitAppCfg()
{
    SetAppName(QStringLiteral("Varnel"));
    cfg_ = TUWPAppCfg::Create<TVNWindowsAppCfg>(options_.ProgramFile);
    IsClosing = false;
    IsEmit = false;
    link_->ServerConnecting = false;
    link_->AllServersPaired = false;
    link_->LastSentMsg.clear();
    link_->Servername.clear();
    workflow_->ResetCardState();
    ChipTreiber.reset();
}

QString TVNWindowsMainForm::IniDateiName() const
{
    // Empty until InitAppCfg has created the configuration.
    return cfg_ ? cfg_->GetIniDateiName() : QString();
}

void TVNWindowsMainForm::ReadAppCfg()
{
    cfg_->ReadAppCfg();
}

bool TVNWindowsMainForm::WriteAppCfg()
{
    return cfg_->WriteAppCfg();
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
    // On failure the translator is deleted and the pointer cleared, so LanguageNames returns an
    // empty list and CurrentLanguage falls back to the configuration; Initialise then ends the
    // program.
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
    // Drops the first entry of the translator's list, matching the chooser's offset of two.
    return translator_ ? translator_->LanguageList.mid(1) : QStringList();
}

int TVNWindowsMainForm::CurrentLanguage() const
{
    // Before a translator exists the configured language stands in.
    return translator_ ? translator_->Language() : cfg_->Sprache;
}

bool TVNWindowsMainForm::SwitchLanguage(int language)
{
    return translator_ && translator_->SetLanguage(language);
}

void TVNWindowsMainForm::InitForm()
{
    // Runs after the configuration is read: sets the link's settings file, puts the journal folder
    // under the settings directory, then loads the station settings.
    if (auto* link = StationLink())
        link->SetSettingsFile(IniDateiName());
    workflow_->SetJournalFolder(cfg_->GetAppSettingsVerz() + QStringLiteral("Journal"));
    ReadSettings();
    fld_Version->setText(QString::fromLatin1(AppVersion));
}

void TVNWindowsMainForm::ReadSettings()
{
    // The station settings feed the fields and are also pushed into the link's credentials and the
    // workflow.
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
    link_->SetCredentials(aktClientName, aktClientPassword);
    workflow_->StationName = aktClientName;
    workflow_->IsEmit = IsEmit;
}

bool TVNWindowsMainForm::WriteNetworkSettings()
{
    const QString name = fld_CfgName->text();
    const QString password = fld_CfgPassword->text();
    // The field values are applied to link and workflow even if saving failed; the return value
    // tells the caller whether the file was written.
    const bool saved = ::WriteNetworkSettings(IniDateiName(), name, password);
    aktClientName = name;
    aktClientPassword = password;
    link_->SetCredentials(aktClientName, aktClientPassword);
    workflow_->StationName = aktClientName;
    return saved;
}

void TVNWindowsMainForm::ShowForm()
{
    RunQuietly([this] {
        ShowConnectionStatus();
        CreateChipTreiber();
        UpdateDeviceCombo();
        ShowDeviceStatus();
        // With name and password present the station connects; otherwise reading starts if a
        // device is chosen, and the settings panel opens, where spAppSettingsOpened asks for the
        // missing values.
        if (!aktClientName.isEmpty() && !aktClientPassword.isEmpty()) {
            miConnectClick();
        } else {
            // Cards are read from the start, with or without a server.
            if (DeviceCombo()->currentIndex() >= 0)
                RestartLeseStation(true);
            spAppSettings->setVisible(true);
            spAppSettings->SetOpenedFlag(false);
            spAppSettings->Open();
        }
    });
}

void TVNWindowsMainForm::spAppSettingsOpened()
{
    // The prompt appears only while name or password is empty.
    if (!aktClientName.isEmpty() && !aktClientPassword.isEmpty())
        return;
    TethBeep();
    ShowInfoDlg(this, gbNetzwerk->property("title").toString(),
                QStringLiteral("Definieren Sie bitte Name und Passwort!"));
    fld_CfgName->setFocus();
}

void TVNWindowsMainForm::SaveForm()
{
    // Device settings first; a failure is logged and does not stop the base from saving panels and
    // placement.
    if (ChipTreiber) {
        try {
            ChipTreiber->WriteToIni();
        } catch (...) {
            LogFailure(QStringLiteral("storing the device settings"), DescribeException(std::current_exception()));
        }
    }
    TUWPMainForm::SaveForm();
}

void TVNWindowsMainForm::btn_CloseClick()
{
    // The menu is closed and hidden before close; IsClosing is set, although closeEvent may still
    // be vetoed by QueryClose.
    spMainMenu->Close();
    spMainMenu->hide();
    IsClosing = true;
    close();
}

void TVNWindowsMainForm::LogFailure(const QString& where, const QString& why)
{
    TUWPMainForm::LogFailure(where, why);
    // Failures also go into the driver's protocol when a driver exists.
    if (ChipTreiber)
        ChipTreiber->WritetoProtokoll(QStringLiteral("### %1: %2").arg(where, why));
}

void TVNWindowsMainForm::btn_CfgSaveLanguageClick()
{
    // After the base switches the language, texts built from translations are set again.
    TUWPMainForm::btn_CfgSaveLanguageClick();
    fld_Version->setText(QString::fromLatin1(AppVersion));
    ShowDeviceStatus();
    ShowConnectionStatus();
}

void TVNWindowsMainForm::miChipLogClick()
{
    MainCardPanel->setCurrentWidget(MainChipLogCard);
}

void TVNWindowsMainForm::ChipMessage(int msg, quint16, qintptr lParam)
{
    // Messages other than read and error reports are ignored.
    RunQuietly([&] {
        if (msg == WM_CHIPREAD)
            workflow_->WMChipRead();
        else if (msg == WM_CHIPERROR)
            workflow_->WMChipError(int(lParam)); // the code of this report
        // WM_CHIPPROGRESS has no handler here.
    });
}

IProtocolSink* TVNWindowsMainForm::CreateChipDebugForm()
{
    // The debug form is parented to the window, which deletes it; the caller gets it as a protocol
    // sink.
    auto* form = new TOLChipDebugForm(this);
    form->show();
    return form;
}
