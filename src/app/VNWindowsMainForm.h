#pragma once
// The station window: the card display, the server connection status and the
// read-out device, the chip log, the about card, the station settings and the
// device choosers. It owns the chip driver, the serial port, the port LED, the
// server link and the card workflow; it renders what the workflow and the
// link report and forwards the operator's clicks.

#include "app/ChipSystems.h"
#include "app/UWPMainForm.h"
#include "chip/ChipOwner.h"
#include "platform/AppCfg.h"
#include "station/CardWorkflow.h"
#include "station/StationLink.h"

#include <QStringList>
#include <functional>
#include <memory>

class ChipComPort;
class PortLed;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TextPanel;
class TMLTranslator;

// How the window is set up; the product fills it from the command line.
struct TStationOptions {
    // Program file whose name names the INI file (empty: the running program).
    QString ProgramFile;
    // Language file (empty: beside the program, else the installed data folder).
    QString LanguageFile;
    // Serial devices added by path (--port).
    QStringList Ports;
    // Chip drivers (null: the real ones), serial port (null: a real one),
    // server link (null: the real tethering link, set up by Link).
    std::unique_ptr<IChipSystems> ChipSystems;
    ChipComPort* ComPort = nullptr; // owned by the window when given
    std::unique_ptr<IStationServerLink> ServerLink;
    TStationLinkOptions Link;
};

class TVNWindowsMainForm : public TUWPMainForm, public IChipOwner {
    Q_OBJECT
public:
    explicit TVNWindowsMainForm(TStationOptions options = {}, QWidget* parent = nullptr);
    ~TVNWindowsMainForm() override;

    // --- TUWPMainForm ---
    void InitAppCfg() override;
    void InitForm() override;
    void ShowForm() override;
    void SaveForm() override;
    QString IniDateiName() const override;
    void btn_CloseClick() override;
    void btn_CfgSaveLanguageClick() override;
    void spAppSettingsOpened() override;
    // Also into the driver's protocol log (the trace in debug mode).
    void LogFailure(const QString& where, const QString& why) override;

    // --- IChipOwner ---
    QString ChipOwnerName() const override { return objectName(); }
    QObject* ChipOwnerObject() override { return this; }
    void ChipMessage(int msg, quint16 wParam, qintptr lParam) override;
    IProtocolSink* CreateChipDebugForm() override;

    // --- settings ---
    void ReadSettings();
    // False when the file could not be written (the values are taken over all the same).
    bool WriteNetworkSettings();

    // --- display operations: run at once on the UI thread, queued in call
    // order from any other thread ---
    void InitChipFields();
    void ClearChipFields();
    void SetChipStatus(int AncKen);
    void ShowChipComment(const QString& AFText);
    void ShowFehler(const QString& AFText);
    void WriteLog(const QString& AZeile);
    void WriteTethLog(const QString& AZeile);
    void TethBeep();
    // The status panel without a result (no card answered on display).
    void ClearChipStatus();
    // What the card workflow reports.
    void ShowCardWaiting(qint32 chipNr);
    void ShowAnswer(const TServerAnswer& answer);
    void ShowJournalError(const QString& text);

    // --- read-out device ---
    void CreateChipTreiber();
    void UpdateDeviceCombo();
    void ShowDeviceStatus();
    void RestartLeseStation(bool InitFields);
    void CheckSIStation();
    void ShowDeviceSelection();
    void SaveEmitType();
    void fld_DeviceStatusClick();
    void fld_CSDeviceSICloseUp();
    void btnSaveEmitDeviceClick();
    void btnSaveChipSystemClick();
    void ComPortDeviceArrival(const QString& name);
    void ComPortDeviceRemoved(const QString& name);
    void ComportLEDClick();
    void btn_DeviceInfoClick();
    // Emit reader type code of a chooser index and back.
    static quint8 EmTypOfIndex(int index);
    static int IndexOfEmTyp(quint8 emTyp);

    // --- server connection ---
    void miConnectClick();
    void ResetTethering();
    void ShowConnectionStatus();
    // Station name and local address only (the address arrives later than the status).
    void ShowProfileId();
    void FillServerList(const QStringList& servers);
    void ShowServerChooser(const QStringList& servers);
    void fld_ServersClick();
    void btn_CfgSaveNetzwerkClick();
    void miChipLogClick();

    // What the window holds, read-only (the card state is the workflow's,
    // the session state the link's).
    bool Closing() const { return IsClosing; }
    bool EmitChosen() const { return IsEmit; }
    QString ClientName() const { return aktClientName; }
    QString ClientPassword() const { return aktClientPassword; }
    quint8 EmitType() const { return aktEmTyp; }
    // The driver of the chosen chip system (null before the first start).
    TBaseChipTreiber* ChipDriver() const { return ChipTreiber.get(); }

    ChipComPort* ComPort() const { return comPort_; }
    IStationServerLink* ServerLink() const { return link_.get(); }
    TCardWorkflow* Workflow() const { return workflow_.get(); }
    // The real link, null when a double was given.
    TStationLink* StationLink() const { return dynamic_cast<TStationLink*>(link_.get()); }
    TVNWindowsAppCfg* AppCfg() const { return cfg_.get(); }
    TMLTranslator* Translator() const { return translator_; }
    // True when start-up ran to the end (false: the program ends).
    bool Started() const { return started_; }

    // The current system's device combo.
    QComboBox* DeviceCombo() const;
    QStringList ComboItems(QComboBox* c) const;

    static constexpr const char* AppVersion = "VN120AB";

protected:
    bool CreateTranslator() override;
    QStringList LanguageNames() const override;
    int CurrentLanguage() const override;
    bool SwitchLanguage(int language) override;
    void ReadAppCfg() override;
    bool WriteAppCfg() override;
    bool ConfigUseWindowsFont() const override;
    void SetConfigUseWindowsFont(bool on) override;
    void SetConfigLanguage(int language) override;
    void AssignHelpFile() override;

private:
    // --- state, in declaration order ---
    bool IsClosing = false;
    bool IsEmit = false;
    QString aktClientPassword;
    QString aktClientName;
    qint32 aktChipSystem = 1;
    quint8 aktEmTyp = 0;
    std::unique_ptr<TBaseChipTreiber> ChipTreiber;

    // --- controls ---
    QWidget* MainWorkCard = nullptr;
    QWidget* MainChipLogCard = nullptr;
    QWidget* MainAboutCard = nullptr;
    QWidget* hdMainWork = nullptr;
    QLabel* fld_ProfileId = nullptr;
    TextPanel* fld_Connected = nullptr;
    TextPanel* fld_DeviceStatus = nullptr;
    QLabel* logo_SI = nullptr;
    QLabel* logo_Emit = nullptr;
    PortLed* ComportLED = nullptr;
    QLabel* fld_ChipNr = nullptr;
    QLabel* fld_ChipReadTime = nullptr;
    QLabel* fld_ChipName = nullptr;
    QLabel* fld_ChipClub = nullptr;
    QLabel* fld_ChipKat = nullptr;
    TextPanel* fld_ChipZeit = nullptr;
    TextPanel* fld_ChipStatus = nullptr;
    QLabel* fld_ChipComment = nullptr;
    QPushButton* miConnect = nullptr;
    QPushButton* miChipLog = nullptr;
    QPlainTextEdit* fld_ChipLog = nullptr;
    QWidget* btn_DeviceInfo = nullptr;
    QLabel* lbl_QuillmarkWeb = nullptr;
    QLineEdit* fld_CfgName = nullptr;
    QLineEdit* fld_CfgPassword = nullptr;
    QPushButton* btn_CfgSaveNetzwerk = nullptr;
    QWidget* gbNetzwerk = nullptr;
    QRadioButton* fld_CsSI = nullptr;
    QRadioButton* fld_CsEmit = nullptr;
    QPushButton* btnSaveChipSystem = nullptr;
    QLabel* fld_Version = nullptr;
    QWidget* pnSelectSIDevice = nullptr;
    QComboBox* fld_CSDeviceSI = nullptr;
    QWidget* pnSelectEmitDevice = nullptr;
    QComboBox* fld_CSDeviceEmit = nullptr;
    QComboBox* fld_EmTyp = nullptr;
    QPushButton* btnSaveEmitDevice = nullptr;
    QWidget* pnServers = nullptr;
    QListWidget* fld_Servers = nullptr;

    void buildWorkCard();
    void buildChipLogCard();
    void buildAboutCard();
    void buildSettings();
    void buildMenu();
    // Hands a display work item to the UI thread (at once when already there).
    void runOnUi(std::function<void()> item);
    // The current time of day in the system's long time format.
    static QString TimeOfDay();
    // Wires the link and the workflow to the display.
    void connectCore();

    TStationOptions options_;
    std::unique_ptr<IChipSystems> systems_;
    ChipComPort* comPort_ = nullptr;
    std::unique_ptr<IStationServerLink> link_;
    std::unique_ptr<TCardWorkflow> workflow_;
    std::unique_ptr<TVNWindowsAppCfg> cfg_;
    TMLTranslator* translator_ = nullptr;
    bool started_ = false;
};
