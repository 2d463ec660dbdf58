// The read-out device on the window's side: creating the driver of the chosen
// chip system, the device chooser, the status line, (re)starting the station,
// plug and unplug, the LED and the device information.

#include "app/VNWindowsMainForm.h"

#include "app/CaughtException.h"
#include "chip/PortDiscovery.h"
#include "i18n/Translate.h"
#include "platform/ChipComPort.h"
#include "platform/MessageDlg.h"
#include "platform/StationSettings.h"
#include "ui/PortLed.h"
#include "ui/SlidePanel.h"
#include "ui/TextPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <exception>

namespace {
// fld_EmTyp index -> reader type code.
constexpr quint8 kEmTypOfIndex[] = {0, 1, 5, 2, 3};
} // namespace

// Maps a position in fld_EmTyp to the reader type code kept in the settings; any index outside the
// table, including -1 for no selection, yields 0, and index 2 yields 5.
quint8 TVNWindowsMainForm::EmTypOfIndex(int index)
{
    return index >= 0 && index < int(std::size(kEmTypOfIndex)) ? kEmTypOfIndex[index] : 0;
}

// Reverse lookup that puts a stored code back into the combo: the first matching position wins,
// and a code not in the table selects position 0, whose code is 0, so an unknown code does not
// survive a round trip.
int TVNWindowsMainForm::IndexOfEmTyp(quint8 emTyp)
{
    for (int i = 0; i < int(std::size(kEmTypOfIndex)); ++i)
        if (kEmTypOfIndex[i] == emTyp)
            return i;
    return 0;
}

// Each chip system has its own device combo, and every device method here works on the current
// system's combo, so IsEmit must already be set when they run.
QComboBox* TVNWindowsMainForm::DeviceCombo() const
{
    return IsEmit ? fld_CSDeviceEmit : fld_CSDeviceSI;
}

// Copies the texts in combo order, so UpdateaktDevice resolves the index against the same list the
// user picked from.
QStringList TVNWindowsMainForm::ComboItems(QComboBox* c) const
{
    QStringList items;
    for (int i = 0; i < c->count(); ++i)
        items << c->itemText(i);
    return items;
}

// Replaces the driver for the current IsEmit. The old driver saves its settings and closes its
// port, and the workflow is detached before the old driver is destroyed so it never holds a freed
// driver. A new driver of the chosen system is then built on the shared port and LED and handed to
// the workflow. The combo is not refilled here; callers follow with UpdateDeviceCombo.
void TVNWindowsMainForm::CreateChipTreiber()
{
    if (ChipTreiber) {
        // The old driver's settings and port; nothing here may stop the switch.
        try {
            ChipTreiber->WriteToIni();
            ChipTreiber->ClosePort();
        } catch (...) {
            LogFailure(QStringLiteral("closing the previous device"), DescribeException(std::current_exception()));
        }
        workflow_->SetDriver(nullptr);
        ChipTreiber.reset();
    }
    TChipTreiberArgs args;
    args.AOwnerForm = this;
    args.AIniDateiName = IniDateiName();
    args.AComport = comPort_;
    args.AComportLED = ComportLED;
    args.AIsZeitnahme = false;
    if (IsEmit) {
        args.AChipSystem = 0;
        ChipTreiber = systems_->CreateEmitTreiber(args, aktEmTyp);
        logo_SI->hide();
        logo_Emit->show();
    } else {
        args.AChipSystem = 1;
        ChipTreiber = systems_->CreateSITreiber(args);
        logo_Emit->hide();
        logo_SI->show();
    }
    // Every new driver is set up this way, and the device information button appears only when the
    // driver has Debugging set.
    ChipTreiber->KeepQuiet = true;
    ChipTreiber->IsChipsLesen = true;
    workflow_->SetDriver(ChipTreiber.get());
    workflow_->IsEmit = IsEmit;
    btn_DeviceInfo->setVisible(ChipTreiber->Debugging);
}

// Without a driver the combo stays empty, and an empty combo makes RestartLeseStation and
// ShowDeviceSelection beep instead of opening anything.
void TVNWindowsMainForm::UpdateDeviceCombo()
{
    QComboBox* c = DeviceCombo();
    c->clear();
    c->setCurrentText(QString());
    if (!ChipTreiber)
        return;
    QStringList items;
    const int index = ChipTreiber->UpdateDeviceList(items);
    c->addItems(items);
    c->setCurrentIndex(index);
}

// The status text is the device name, plus the type name for Emit; its colours and the LED follow
// whether the shared port is active. Without a current device, the LED is still shown as closed
// through the driver, or directly when there is no driver.
void TVNWindowsMainForm::ShowDeviceStatus()
{
    if (ChipTreiber && !ChipTreiber->aktDeviceName.isEmpty()) {
        QString text = ChipTreiber->aktDeviceName;
        if (IsEmit)
            text += QStringLiteral(" - ") + systems_->EmitTypeName(aktEmTyp);
        fld_DeviceStatus->setText(text);
        // Green only while the station is really open: a chosen device on a
        // closed port reads no card.
        if (comPort_->Active()) {
            fld_DeviceStatus->SetColors(QColor(0x32, 0xCD, 0x32), Qt::white);
            ChipTreiber->ShowLED(ChipLSReady);
        } else {
            fld_DeviceStatus->SetColors(QColor(0xFF, 0xB6, 0xC1), QColor(0x8B, 0x00, 0x00));
            ChipTreiber->ShowLED(ChipLSClosed);
        }
    } else {
        fld_DeviceStatus->setText(Translate(QStringLiteral("Kein Chip-Geraet angeschlossen")));
        fld_DeviceStatus->SetColors(QColor(0xFF, 0xB6, 0xC1), QColor(0x8B, 0x00, 0x00));
        if (ChipTreiber)
            ChipTreiber->ShowLED(ChipLSClosed);
        else
            ComportLED->SetLedState(ChipLSClosed);
    }
}

// Reopens the station on the combo's current entry: close, busy LED, open on the chosen name,
// preset, start, then the system's device check. A failure in the check is only logged. A failure
// while opening is held until ShowDeviceStatus has repainted the status line and the LED, and is
// then rethrown to the caller.
void TVNWindowsMainForm::RestartLeseStation(bool InitFields)
{
    if (InitFields)
        InitChipFields();
    QComboBox* c = DeviceCombo();
    std::exception_ptr failure;
    // With nothing to open there is only a beep, plus a closed LED when a driver exists.
    if (!ChipTreiber || c->currentIndex() < 0 || c->count() == 0) {
        PlayBeep(BeepKind::Hand);
        if (ChipTreiber)
            ChipTreiber->ShowLED(ChipLSClosed);
    } else {
        workflow_->ResetCardState();
        try {
            ChipTreiber->ClosePort();
            ChipTreiber->ShowLED(ChipLSBusy);
            ChipTreiber->InitComPort(c->currentText());
            ChipTreiber->PresetComPort();
            ChipTreiber->StartLeseStation();
            try {
                if (IsEmit) {
                    // When the reader type is refused, the port is closed again after the dialog,
                    // so the status below shows the station as closed.
                    if (!systems_->EmitagCheckDeviceTyp(*ChipTreiber)) {
                        ShowErrorDlg(this, QStringLiteral("Hier koennen nur ECU oder MTR5 verwendet werden!"));
                        ChipTreiber->ClosePort();
                    }
                } else {
                    CheckSIStation();
                }
            } catch (...) {
                // The station runs without the check; the reason is kept.
                LogFailure(QStringLiteral("checking the read-out device"), DescribeException(std::current_exception()));
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    ShowDeviceStatus();
    if (failure)
        std::rethrow_exception(failure);
}

void TVNWindowsMainForm::CheckSIStation()
{
    systems_->CheckAutosend(*ChipTreiber);
    if (systems_->IsExtended(*ChipTreiber))
        systems_->ReadPostenDaten(*ChipTreiber);
}

// With an empty list the chooser is not opened; the current system's panel is shown inside the
// main menu, which is opened.
void TVNWindowsMainForm::ShowDeviceSelection()
{
    if (DeviceCombo()->count() == 0) {
        PlayBeep(BeepKind::Hand);
        return;
    }
    (IsEmit ? pnSelectEmitDevice : pnSelectSIDevice)->show();
    spMainMenu->setVisible(true);
    spMainMenu->Open();
}

void TVNWindowsMainForm::fld_DeviceStatusClick()
{
    ShowDeviceSelection();
}

// After the SI chooser closes, the driver takes the chosen entry from the combo texts, and the
// station is restarted with its fields initialised again.
void TVNWindowsMainForm::fld_CSDeviceSICloseUp()
{
    spMainMenu->Close();
    spMainMenu->hide();
    pnSelectSIDevice->hide();
    if (!ChipTreiber)
        return;
    ChipTreiber->UpdateaktDevice(ComboItems(fld_CSDeviceSI), fld_CSDeviceSI->currentIndex());
    ShowDeviceStatus();
    RestartLeseStation(true);
}

void TVNWindowsMainForm::SaveEmitType()
{
    aktEmTyp = EmTypOfIndex(fld_EmTyp->currentIndex());
    ShowSettingsSaved(WriteEmitType(IniDateiName(), aktEmTyp));
}

// The index is read before UpdateDeviceCombo clears and refills the combo, and is restored
// afterwards, so the user's choice outlives the refill. Any error from saving or refilling is held
// until the station has been restarted, and is then rethrown.
void TVNWindowsMainForm::btnSaveEmitDeviceClick()
{
    spMainMenu->Close();
    spMainMenu->hide();
    pnSelectEmitDevice->hide();
    const int index = fld_CSDeviceEmit->currentIndex();
    std::exception_ptr failure;
    try {
        SaveEmitType();
        if (ChipTreiber)
            systems_->SetLeseGeraet(*ChipTreiber, aktEmTyp);
        UpdateDeviceCombo();
    } catch (...) {
        failure = std::current_exception();
    }
    fld_CSDeviceEmit->setCurrentIndex(index);
    if (ChipTreiber)
        ChipTreiber->UpdateaktDevice(ComboItems(fld_CSDeviceEmit), index);
    ShowDeviceStatus();
    RestartLeseStation(true);
    if (failure)
        std::rethrow_exception(failure);
}

void TVNWindowsMainForm::btnSaveChipSystemClick()
{
    // 0 means Emit and 1 SPORTident, the same values CreateChipTreiber passes as AChipSystem.
    // IsEmit must be set before CreateChipTreiber and UpdateDeviceCombo so that they build the new
    // system's driver and fill its combo.
    aktChipSystem = fld_CsEmit->isChecked() ? 0 : 1;
    IsEmit = aktChipSystem == 0;
    ShowSettingsSaved(WriteChipSystem(IniDateiName(), aktChipSystem));
    // A card in progress belonged to the old driver.
    workflow_->ResetCardState();
    workflow_->IsEmit = IsEmit;
    CreateChipTreiber();
    UpdateDeviceCombo();
    ShowDeviceStatus();
    // The new driver reads at once when a device is there; a station that
    // only looks ready but reads nothing loses cards.
    if (DeviceCombo()->currentIndex() >= 0 && DeviceCombo()->count() > 0)
        RestartLeseStation(false);
}

// Port names rejected by IsComPortName are ignored. Otherwise the list is refreshed and the
// station restarted, which only beeps when the list has become empty.
void TVNWindowsMainForm::ComPortDeviceArrival(const QString& name)
{
    if (!IsComPortName(name))
        return;
    UpdateDeviceCombo();
    RestartLeseStation(false);
}

void TVNWindowsMainForm::ComPortDeviceRemoved(const QString& name)
{
    if (!IsComPortName(name))
        return;
    UpdateDeviceCombo();
    RestartLeseStation(false);
}

void TVNWindowsMainForm::ComportLEDClick()
{
    // The LED acts as a restart button only while the driver has a current device.
    if (ChipTreiber && !ChipTreiber->aktDeviceName.isEmpty())
        RestartLeseStation(true);
    else
        PlayBeep(BeepKind::Hand);
}

void TVNWindowsMainForm::btn_DeviceInfoClick()
{
    if (ChipTreiber)
        ChipTreiber->ShowDeviceInfo();
}
