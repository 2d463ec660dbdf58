// The message dialog: buttons, defaults and results per type, colours, icon,
// size rule, placement and the grey cover over its owner.

#include "app/MessageDialog.h"
#include "app/WidgetUiHooks.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Collects the texts of the visible buttons in the order VisibleButtons returns them, so each case
// can compare the whole button row at once.
QStringList captions(const TQMMessageDlgForm& d)
{
    QStringList c;
    for (QPushButton* b : d.VisibleButtons())
        c << b->text();
    return c;
}

// Runs the dialog and presses the button with `result` (0: rejects it).
int runAndPress(TQMMessageDlgForm& d, int result)
{
    // A zero-delay single-shot timer fires only after Execute has entered its own event loop, so
    // the click or the reject reaches the running dialog; capturing d by reference holds because
    // this function stays inside Execute until the dialog closes.
    QTimer::singleShot(0, &d, [&d, result] {
        if (result == 0)
            d.reject();
        else
            d.ButtonFor(result)->click();
    });
    return d.Execute();
}

// Each case lists the captions in row order, the result each button gives in the same order, and
// the result whose button must be the default.
TEST(MessageDialog, ButtonsDefaultsAndResultsPerType)
{
    const struct {
        TQMMsgDlgTyp typ;
        QStringList captions;
        QList<int> results;
        // Only mdtFrageAbbruchAlle uses the zero here, so it is the one type expected to have no
        // default button.
        int defaultResult; // 0: none
    } cases[] = {
        {mdtFehler, {"OK"}, {mrOk}, mrOk},
        {mdtMeldung, {"OK"}, {mrOk}, mrOk},
        {mdtFrage, {"Ja", "Nein"}, {mrYes, mrNo}, mrYes},
        {mdtFrageNein, {"Ja", "Nein"}, {mrYes, mrNo}, mrNo},
        {mdtFrageIstOK, {"OK", "Abbrechen"}, {mrOk, mrCancel}, mrOk},
        {mdtFrageAbbruch, {"Ja", "Nein", "Abbrechen"}, {mrYes, mrNo, mrCancel}, mrYes},
        {mdtFrageAbbruchAlle, {"Ja", "Nein", "Alle", "Abbrechen"}, {mrYes, mrNo, mrAll, mrCancel}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.typ));
        // The probe is inspected without being run; every press below gets its own new dialog, so
        // one run's result cannot carry over into the next.
        TQMMessageDlgForm probe(nullptr, c.typ, QStringLiteral("Frage"), QStringLiteral("Text"));
        EXPECT_EQ(captions(probe), c.captions);
        if (c.defaultResult)
            EXPECT_EQ(probe.DefaultButton(), probe.ButtonFor(c.defaultResult));
        else
            EXPECT_EQ(probe.DefaultButton(), nullptr);
        for (int r : c.results) {
            TQMMessageDlgForm d(nullptr, c.typ, QStringLiteral("Frage"), QStringLiteral("Text"));
            EXPECT_EQ(runAndPress(d, r), r);
        }
        TQMMessageDlgForm closed(nullptr, c.typ, QStringLiteral("Frage"), QStringLiteral("Text"));
        // reject() is what QDialog does on Escape or a close request, and every type must then
        // give mrCancel, including types whose row has no cancel button.
        EXPECT_EQ(runAndPress(closed, 0), mrCancel) << "closed any other way";
    }
    TQMMessageDlgForm all(nullptr, mdtFrageAbbruchAlle, QStringLiteral("Frage"), QStringLiteral("Text"));
    // Although this type has no default button, its mrAll button is expected in bold.
    EXPECT_TRUE(all.ButtonFor(mrAll)->font().bold());
}

// In these cases the caption background tells mdtFehler apart from the other types, while the
// image index differs between mdtFehler, mdtMeldung and the question types.
TEST(MessageDialog, CaptionColourAndIconByType)
{
    const struct {
        TQMMsgDlgTyp typ;
        QColor caption;
        int image;
    } cases[] = {
        {mdtFehler, QColor(0xFF, 0xDD, 0xDD), 2},
        {mdtMeldung, QColor(0xD2, 0xE9, 0xFF), 1},
        {mdtFrage, QColor(0xD2, 0xE9, 0xFF), 0},
        {mdtFrageAbbruchAlle, QColor(0xD2, 0xE9, 0xFF), 0},
    };
    for (const auto& c : cases) {
        TQMMessageDlgForm d(nullptr, c.typ, QStringLiteral("Titel"), QStringLiteral("Text"));
        EXPECT_EQ(d.CaptionPanel()->palette().color(QPalette::Window), c.caption);
        EXPECT_EQ(d.CaptionPanel()->text(), QStringLiteral("Titel"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Titel"));
        EXPECT_EQ(d.ImageIndex(), c.image);
        // Every type must carry a real pixmap in its icon label, not an empty one.
        EXPECT_FALSE(d.IconLabel()->pixmap().isNull());
    }
}

TEST(MessageDialog, TextKeepsNaturalWidthOnlyBetweenButtonRowAndLimit)
{
    const QString longText(400, QLatin1Char('x'));
    // 60 characters, one space, then 400 characters with no space: the label can break only at
    // that space, and the test expects it to be wrapped at exactly the width limit.
    TQMMessageDlgForm wide(nullptr, mdtMeldung, QStringLiteral("T"), longText.left(60) + QStringLiteral(" ") + longText);
    EXPECT_TRUE(wide.TextLabel()->wordWrap());
    EXPECT_EQ(wide.TextLabel()->width(), wide.TextWidthLimit());

    // "Ok?" is narrower than the three-button row, yet wrapping is still expected to be on, so the
    // label takes the limit instead of its small natural width.
    TQMMessageDlgForm tiny(nullptr, mdtFrageAbbruch, QStringLiteral("T"), QStringLiteral("Ok?"));
    EXPECT_TRUE(tiny.TextLabel()->wordWrap()) << "narrower than the buttons: takes the limit";

    // A medium sentence falls between the button-row width and the limit, so it keeps its natural
    // width with wrapping off.
    TQMMessageDlgForm middle(nullptr, mdtMeldung, QStringLiteral("T"), QStringLiteral("Ein Satz von mittlerer Laenge."));
    EXPECT_FALSE(middle.TextLabel()->wordWrap());

    // Four buttons allow four widths.
    TQMMessageDlgForm three(nullptr, mdtFrageAbbruch, QStringLiteral("T"), QStringLiteral("x"));
    TQMMessageDlgForm four(nullptr, mdtFrageAbbruchAlle, QStringLiteral("T"), QStringLiteral("x"));
    // The limit depends on the button count: the four-button type must allow a wider text than the
    // three-button type.
    EXPECT_GT(four.TextWidthLimit(), three.TextWidthLimit());

    // A long caption widens the dialog.
    TQMMessageDlgForm caption(nullptr, mdtMeldung, QString(120, QLatin1Char('C')), QStringLiteral("x"));
    // The dialog must be wider than the 120-character caption as drawn in the caption panel's own
    // font, so the caption is never cut off.
    EXPECT_GT(caption.width(), QFontMetrics(caption.CaptionPanel()->font()).horizontalAdvance(QString(120, QLatin1Char('C'))));
}

TEST(MessageDialog, PlacementStaysOnScreenAndBelowMainTitle)
{
    // PlaceOver is static and takes the work area as an argument, so placement can be checked
    // against a 1000×700 area without such a screen.
    const QRect work(0, 0, 1000, 700);
    // Without owner or main window: centred on the screen.
    EXPECT_EQ(TQMMessageDlgForm::PlaceOver(QSize(200, 100), nullptr, nullptr, work).center(), work.center());

    QWidget main;
    // The main window hangs 300 px off the left and 200 px off the top of the work area; the
    // dialog must still start inside it.
    main.setGeometry(-300, -200, 400, 300);
    const QRect r = TQMMessageDlgForm::PlaceOver(QSize(300, 200), &main, &main, work);
    EXPECT_GE(r.left(), 0);
    EXPECT_GE(r.top(), 0);

    // Here the main window reaches 900 px down, past the work area's bottom at 700, so the dialog
    // must be pulled up to end no lower than work.bottom().
    main.setGeometry(100, 600, 400, 300);
    const QRect low = TQMMessageDlgForm::PlaceOver(QSize(300, 200), &main, &main, work);
    EXPECT_LE(low.bottom(), work.bottom());
}

TEST(MessageDialog, GreyCoverOverVisibleOwnerUntilClosed)
{
    QWidget owner;
    owner.setGeometry(50, 60, 400, 300);
    owner.setAutoFillBackground(true);
    QPalette p = owner.palette();
    p.setColor(QPalette::Window, Qt::white);
    owner.setPalette(p);
    owner.show();
    TQMMessageDlgForm d(&owner, mdtMeldung, QStringLiteral("T"), QStringLiteral("Text"));
    // QPointer turns null when the cover is destroyed, which lets the check after Execute see that
    // the cover went away with the dialog.
    QPointer<QWidget> cover;
    // The checks run inside Execute's event loop, the only time the cover exists.
    QTimer::singleShot(0, &d, [&] {
        cover = d.Cover();
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->parentWidget(), &owner);
        // The cover fills the owner's whole client area in the owner's own coordinates.
        EXPECT_EQ(cover->geometry(), owner.rect());
        EXPECT_TRUE(cover->isVisible());
        EXPECT_EQ(TQMMessageDlgForm::CoverColor(), QColor(0x80, 0x80, 0x80, 96));
        // The owner shows through, greyed.
        const QImage seen = owner.grab().toImage();
        const QColor px = seen.pixelColor(seen.width() / 2, seen.height() / 2);
        EXPECT_LT(px.lightness(), QColor(Qt::white).lightness());
        // With no override cursor set, the comparison uses Qt::BitmapCursor, which cannot equal
        // ArrowCursor; so an arrow override cursor must be active while the dialog is up, and none
        // may be left after it closes.
        EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::BitmapCursor,
                  Qt::ArrowCursor);
        d.DefaultButton()->click();
    });
    EXPECT_EQ(d.Execute(), mrOk);
    EXPECT_TRUE(cover.isNull()) << "the cover goes with the dialog";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(MessageDialog, HooksShowRealDialog)
{
    // The hooks are global, so the ones in force are saved and put back at the end for the tests
    // that follow.
    const UiHooks saved = CurrentUiHooks();
    InstallWidgetUiHooks();
    // The timer fires once ShowMessageDlg has opened its modal dialog; activeModalWidget finds it
    // without any handle from the call.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<TQMMessageDlgForm*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->TextLabel()->text(), QStringLiteral("Weiter?"));
        d->ButtonFor(mrNo)->click();
    });
    EXPECT_EQ(ShowMessageDlg(nullptr, mdtFrage, QStringLiteral("Frage"), QStringLiteral("Weiter?")), mrNo);
    // Each beep kind maps to a sound-event name given as a C string.
    EXPECT_STREQ(BeepEventId(BeepKind::Hand), "dialog-error");
    EXPECT_STREQ(BeepEventId(BeepKind::Exclamation), "dialog-warning");
    EXPECT_STREQ(BeepEventId(BeepKind::Default), "bell");
    SetUiHooks(saved);
}

} // namespace
