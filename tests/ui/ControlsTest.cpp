// The styled controls: port LED, text panel, slide panel, glyph button.

#include "ui/CloseUpComboBox.h"
#include "ui/GlyphButton.h"
#include "ui/PortLed.h"
#include "ui/SlidePanel.h"
#include "ui/TextPanel.h"

#include <QHash>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A new lamp starts in ChipLSClosed, and the hint set afterwards becomes the widget's tool tip.
TEST(PortLed, StateHintAndClick)
{
    PortLed led;
    EXPECT_EQ(led.LedState(), ChipLSClosed);
    led.SetLedState(ChipLSBusy);
    led.SetLedHint(QStringLiteral("ttyUSB0: Bereit"));
    EXPECT_EQ(led.LedState(), ChipLSBusy);
    EXPECT_EQ(led.toolTip(), QStringLiteral("ttyUSB0: Bereit"));

    // The lamp is drawn in its state's colour.
    led.resize(led.sizeHint());
    // Rendering into a transparent image keeps only what the lamp itself paints.
    QImage img(led.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    led.render(&img);
    // The sample is taken three pixels right of and below the centre, and a tolerance of 60 per
    // channel accepts a shaded colour rather than an exact one.
    const QColor centre = img.pixelColor(img.width() / 2 + 3, img.height() / 2 + 3);
    const QColor expected = QColor::fromRgb(ChipLedColor(ChipLSBusy));
    EXPECT_NEAR(centre.red(), expected.red(), 60);
    EXPECT_NEAR(centre.green(), expected.green(), 60);
    EXPECT_NEAR(centre.blue(), expected.blue(), 60);

    QSignalSpy clicked(&led, &PortLed::Clicked);
    QTest::mouseClick(&led, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    // Only the left button emits Clicked, so the right click must leave the count at one.
    QTest::mouseClick(&led, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(TextPanel, ColoursAndClick)
{
    TextPanel p;
    p.SetColors(QColor(0x32, 0xCD, 0x32), Qt::white);
    EXPECT_EQ(p.FillColor(), QColor(0x32, 0xCD, 0x32));
    // SetColors also sets the frame to the fill colour until SetFrameColor changes it.
    EXPECT_EQ(p.FrameColor(), QColor(0x32, 0xCD, 0x32));
    EXPECT_EQ(p.TextColor(), QColor(Qt::white));
    p.SetFrameColor(Qt::black);
    EXPECT_EQ(p.FrameColor(), QColor(Qt::black));
    // The fill colour reaches the style sheet as lower-case hex.
    EXPECT_TRUE(p.styleSheet().contains(QStringLiteral("#32cd32")));
    QSignalSpy clicked(&p, &TextPanel::Clicked);
    p.resize(100, 30);
    QTest::mouseClick(&p, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(SlidePanel, OpensToKeptWidthAndReportsOnce)
{
    SlidePanel sp(SlidePanel::RightEdge, QStringLiteral("Einstellungen"));
    QSignalSpy opened(&sp, &SlidePanel::Opened);
    QSignalSpy closed(&sp, &SlidePanel::Closed);
    sp.SetOpenedWidth(260);
    // Before the first Open the panel has no width, whatever opened width was set.
    EXPECT_EQ(sp.width(), 0);
    sp.Open();
    sp.Open();
    // A second Open on an open panel emits nothing, and so does the second Close below.
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(sp.maximumWidth(), 260);
    EXPECT_TRUE(sp.IsOpened());
    sp.Close();
    sp.Close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(sp.maximumWidth(), 0);
    EXPECT_EQ(sp.OpenedWidth(), 260) << "the opened width is kept";

    // Marked as not opened, the next Open reports again.
    sp.Open();
    // Clearing the flag on an open panel makes the next Open emit again: one from the start, one
    // after Close and one here, three in all.
    sp.SetOpenedFlag(false);
    sp.Open();
    EXPECT_EQ(opened.count(), 3);
    EXPECT_EQ(sp.PanelEdge(), ISlidePanelState::Edge::Right);
}

TEST(GlyphButton, IconScalesAndFollowsOpacity)
{
    GlyphButton b(Glyph::Settings);
    const QPixmap small = b.icon().pixmap(QSize(16, 16), 1.0);
    const QPixmap large = b.icon().pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(small.size(), QSize(16, 16));
    // At device pixel ratio 2.0 the 16x16 request yields a 32x32 pixmap.
    EXPECT_EQ(large.size(), QSize(32, 32)) << "drawn anew for a higher scale, not stretched";
    b.SetGlyphOpacity(120);
    EXPECT_EQ(b.GlyphOpacity(), 120);
    // Opacity above the range is clamped to 255.
    b.SetGlyphOpacity(999);
    EXPECT_EQ(b.GlyphOpacity(), 255);
    // Every glyph draws something.
    for (Glyph g : {Glyph::Close, Glyph::LogoSI, Glyph::LogoEmit, Glyph::DlgError, Glyph::MainIcon}) {
        // Counts the pixels with any alpha; more than ten means the glyph drew more than a stray
        // dot.
        const QImage img = GlyphIcon(g).pixmap(QSize(24, 24)).toImage();
        int painted = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                painted += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(painted, 10) << int(g);
    }
}

// A white glyph on the dark title panel stays visible under the mouse and
// while pressed: the style's own light hover fill would swallow it.
TEST(GlyphButton, WhiteGlyphStaysVisibleUnderTheMouse)
{
    // The panel is filled with a dark blue so that a white glyph contrasts with it.
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette p = panel.palette();
    p.setColor(QPalette::Window, QColor(0x2B, 0x57, 0x9A));
    panel.setPalette(p);
    auto* b = new GlyphButton(Glyph::Settings, &panel, Qt::white);
    b->setIconSize(QSize(22, 22));
    b->resize(b->sizeHint());
    panel.resize(b->size());
    panel.show();
    // Pixels that stand out from the button's most common colour (its fill).
    auto glyphPixels = [&] {
        // The whole panel is grabbed, so both the button and the panel around it are counted.
        const QImage img = panel.grab().toImage();
        QHash<QRgb, int> counts;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ++counts[img.pixel(x, y)];
        // The most frequent colour is taken as the fill, and on a tie the colour met first in hash
        // order wins.
        QRgb fill = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(fill))
                fill = it.key();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                // A pixel counts as glyph when its red, green and blue differences from the fill
                // add up to more than 150.
                n += qAbs(qRed(c) - qRed(fill)) + qAbs(qGreen(c) - qGreen(fill)) + qAbs(qBlue(c) - qBlue(fill)) > 150;
            }
        return n;
    };
    const int normal = glyphPixels();
    ASSERT_GT(normal, 20);
    // WA_UnderMouse is set directly instead of moving a real mouse, and at least half the glyph
    // pixels must remain visible.
    b->setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_GT(glyphPixels(), normal / 2) << "under the mouse";
    b->setDown(true);
    EXPECT_GT(glyphPixels(), normal / 2) << "pressed";
}

TEST(CloseUpComboBox, ReportsOnlyAnOpenListClosing)
{
    CloseUpComboBox c;
    c.addItems({QStringLiteral("ttyUSB0 a"), QStringLiteral("ttyUSB1 b")});
    c.show();
    QSignalSpy closeUp(&c, &CloseUpComboBox::CloseUp);
    // Hiding a popup that was never shown emits nothing.
    c.hidePopup();
    EXPECT_EQ(closeUp.count(), 0);
    c.showPopup();
    c.hidePopup();
    EXPECT_EQ(closeUp.count(), 1);
    // Hiding the whole combo box after the popup has closed adds no second CloseUp.
    c.hide();
    EXPECT_EQ(closeUp.count(), 1);
}

} // namespace
