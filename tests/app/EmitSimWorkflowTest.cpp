// The station window with the real Emit driver against the Emit device
// simulator on a pty: the configured reader type reaches the device, a card
// goes out as an Emit card message and the status line names the reader.

#include "StationFixture.h"

#include "tools/SimProcess.h"
#include "ui/PortLed.h"
#include "ui/TextPanel.h"

#include <QComboBox>
#include <QLabel>

namespace {

TEST_F(StationTest, EmitReaderCardGoesOutAsEmitMessage)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start(QStringLiteral("emit"),
                          {QStringLiteral("--type"), QStringLiteral("1"), QStringLiteral("--interval-ms"), QStringLiteral("300"),
                           QStringLiteral("--card"), QStringLiteral("208560:14:18:0/0,31/300,248/610")}));
    Preset(QStringLiteral("Settings"), QStringLiteral("ChipSystem"), QStringLiteral("0"));
    Preset(QStringLiteral("Settings"), QStringLiteral("EmitType"), QStringLiteral("1"));
    TVNWindowsMainForm& w = StartOnDevice(sim.Link());

    ASSERT_TRUE(w.ComPort()->Active()) << Ui(w).fld_ChipClub->text().toStdString();
    EXPECT_EQ(Ui(w).fld_EmTyp->currentText(), QStringLiteral("MTR2, 3, 4"));
    EXPECT_TRUE(Ui(w).fld_DeviceStatus->text().startsWith(sim.Link() + QLatin1Char(' ')));
    EXPECT_TRUE(Ui(w).fld_DeviceStatus->text().endsWith(QStringLiteral(" - ") + w.ChipDriver()->GetDeviceTypeName()));
    ASSERT_TRUE(WaitFor([&] { return link.sentCards.size() == 1; }, 20000)) << Ui(w).fld_ChipClub->text().toStdString();
    EXPECT_EQ(link.sentCards[0], std::make_pair(22, 208560));
    EXPECT_TRUE(w.Workflow()->ShowServerAnswer(QStringLiteral("208560;Ola;IL;H21;;;40:00;0;;")));
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSReady);
    EXPECT_EQ(w.Workflow()->LetzteChipNr, 208560);
}

} // namespace

#include "chip/emit/EmitTreiber.h"
#include "i18n/Translate.h"

namespace {

TEST_F(StationTest, SilentEtrKeepsPollingAndReadsAgain)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start(QStringLiteral("emit"), {QStringLiteral("--type"), QStringLiteral("2")}));
    Preset(QStringLiteral("Settings"), QStringLiteral("ChipSystem"), QStringLiteral("0"));
    Preset(QStringLiteral("Settings"), QStringLiteral("EmitType"), QStringLiteral("2"));
    TVNWindowsMainForm& w = StartOnDevice(sim.Link());
    ASSERT_TRUE(w.ComPort()->Active()) << Ui(w).fld_ChipClub->text().toStdString();

    // A spell of silence is reported, but the reader is still polled.
    sim.Write("silent on");
    ASSERT_TRUE(WaitFor([&] { return Ui(w).fld_ChipClub->text().contains(Translate(QStringLiteral("nicht bereit"))); }, 20000));
    EXPECT_TRUE(static_cast<TEmitTreiber&>(*w.ChipDriver()).ETRTimer.isActive());

    sim.Write("silent off");
    sim.Write("insert 208560:14:18:0/0,31/300,248/610");
    ASSERT_TRUE(WaitFor([&] { return link.sentCards.size() == 1; }, 20000)) << Ui(w).fld_ChipClub->text().toStdString();
    EXPECT_EQ(link.sentCards[0], std::make_pair(22, 208560));
}

} // namespace
