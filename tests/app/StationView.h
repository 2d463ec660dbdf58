/*
 * StationView holds one pointer per station control, and Ui fills them in. Each field starts null.
 * Ui looks each control up under the window by its object name and by the field's declared class,
 * so a control with the right name but a different class also counts as missing. A missing control
 * leaves its field null and records a non-fatal failure, so the test goes on and fails harder only
 * if it uses that field. The pointers are looked up once, so a control created later is seen only
 * by a new call to Ui.
 */
#pragma once
// What the window tests see of the station window: its controls, found by
// the object names the window gives them, and nothing of its inner state
// (that is read through the window's own accessors).

#include "ui/GlyphButton.h"
#include "ui/PortLed.h"
#include "ui/SlidePanel.h"
#include "ui/TextPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <gtest/gtest.h>

#include <type_traits>

// Each field name equals the object name that Ui passes for it.
struct StationView {
    // The cards are plain QWidget because tests only select them as MainCardPanel pages.
    QWidget* MainWorkCard = nullptr;
    QWidget* MainChipLogCard = nullptr;
    QWidget* MainAboutCard = nullptr;
    QLabel* fld_ProfileId = nullptr;
    TextPanel* fld_Connected = nullptr;
    TextPanel* fld_DeviceStatus = nullptr;
    QLabel* logo_SI = nullptr;
    QLabel* logo_Emit = nullptr;
    PortLed* ComportLED = nullptr;
    QLabel* fld_ChipNr = nullptr;
    QLabel* fld_ChipName = nullptr;
    QLabel* fld_ChipClub = nullptr;
    QLabel* fld_ChipKat = nullptr;
    TextPanel* fld_ChipZeit = nullptr;
    TextPanel* fld_ChipStatus = nullptr;
    QLabel* fld_ChipComment = nullptr;
    QPushButton* miConnect = nullptr;
    QPushButton* miChipLog = nullptr;
    QPlainTextEdit* fld_ChipLog = nullptr;
    // As a QWidget field, any widget class with this name is accepted.
    QWidget* btn_DeviceInfo = nullptr;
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
    QWidget* pnServers = nullptr;
    QListWidget* fld_Servers = nullptr;
    QLabel* MainTitleText = nullptr;
    GlyphButton* miAppCfg = nullptr;
    GlyphButton* btn_Min = nullptr;
    GlyphButton* btn_Close = nullptr;
    QStackedWidget* MainCardPanel = nullptr;
    SlidePanel* spAppSettings = nullptr;
    SlidePanel* spMainMenu = nullptr;
    QLabel* MainStatusHint = nullptr;
    QComboBox* fld_Language = nullptr;
    QPushButton* btn_CfgSaveLanguage = nullptr;
    QRadioButton* fld_UseQuillmarkFont = nullptr;
    QRadioButton* fld_UseWindowsFont = nullptr;
};

// The controls of `window`; a control that is not there fails the test.
inline StationView Ui(QWidget& window)
{
    StationView v;
    // The field is taken by reference to pointer, so find writes straight into the StationView
    // member.
    auto find = [&window](auto*& field, const char* name) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(field)>>;
        // findChild searches all descendants by default, so nested controls are found. If two
        // controls share a name, only one is returned.
        field = window.findChild<T*>(QString::fromLatin1(name));
        // ADD_FAILURE is used because gtest's fatal assertions can only stand in functions
        // returning void, and this lambda belongs to Ui, which returns a value.
        if (!field)
            ADD_FAILURE() << "no control " << name << " of type " << T::staticMetaObject.className();
    };
    // A new control needs both a field above and a find call here.
    find(v.MainWorkCard, "MainWorkCard");
    find(v.MainChipLogCard, "MainChipLogCard");
    find(v.MainAboutCard, "MainAboutCard");
    find(v.fld_ProfileId, "fld_ProfileId");
    find(v.fld_Connected, "fld_Connected");
    find(v.fld_DeviceStatus, "fld_DeviceStatus");
    find(v.logo_SI, "logo_SI");
    find(v.logo_Emit, "logo_Emit");
    find(v.ComportLED, "ComportLED");
    find(v.fld_ChipNr, "fld_ChipNr");
    find(v.fld_ChipName, "fld_ChipName");
    find(v.fld_ChipClub, "fld_ChipClub");
    find(v.fld_ChipKat, "fld_ChipKat");
    find(v.fld_ChipZeit, "fld_ChipZeit");
    find(v.fld_ChipStatus, "fld_ChipStatus");
    find(v.fld_ChipComment, "fld_ChipComment");
    find(v.miConnect, "miConnect");
    find(v.miChipLog, "miChipLog");
    find(v.fld_ChipLog, "fld_ChipLog");
    find(v.btn_DeviceInfo, "btn_DeviceInfo");
    find(v.fld_CfgName, "fld_CfgName");
    find(v.fld_CfgPassword, "fld_CfgPassword");
    find(v.btn_CfgSaveNetzwerk, "btn_CfgSaveNetzwerk");
    find(v.gbNetzwerk, "gbNetzwerk");
    find(v.fld_CsSI, "fld_CsSI");
    find(v.fld_CsEmit, "fld_CsEmit");
    find(v.btnSaveChipSystem, "btnSaveChipSystem");
    find(v.fld_Version, "fld_Version");
    find(v.pnSelectSIDevice, "pnSelectSIDevice");
    find(v.fld_CSDeviceSI, "fld_CSDeviceSI");
    find(v.pnSelectEmitDevice, "pnSelectEmitDevice");
    find(v.fld_CSDeviceEmit, "fld_CSDeviceEmit");
    find(v.fld_EmTyp, "fld_EmTyp");
    find(v.pnServers, "pnServers");
    find(v.fld_Servers, "fld_Servers");
    find(v.MainTitleText, "MainTitleText");
    find(v.miAppCfg, "miAppCfg");
    find(v.btn_Min, "btn_Min");
    find(v.btn_Close, "btn_Close");
    find(v.MainCardPanel, "MainCardPanel");
    find(v.spAppSettings, "spAppSettings");
    find(v.spMainMenu, "spMainMenu");
    find(v.MainStatusHint, "MainStatusHint");
    find(v.fld_Language, "fld_Language");
    find(v.btn_CfgSaveLanguage, "btn_CfgSaveLanguage");
    find(v.fld_UseQuillmarkFont, "fld_UseQuillmarkFont");
    find(v.fld_UseWindowsFont, "fld_UseWindowsFont");
    // The returned view holds copies of the pointers. It stays useful only while the window and
    // its controls exist.
    return v;
}
