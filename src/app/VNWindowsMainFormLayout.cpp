// The station window's controls: work card, chip log card, about card, the
// station groups of the settings panel and the choosers of the selection menu.

#include "platform/CommandLine.h"
#include "app/VNWindowsMainForm.h"

#include "platform/SilentAbort.h"
#include "ui/CloseUpComboBox.h"
#include "ui/FitLabel.h"
#include "ui/GlyphButton.h"
#include "ui/PortLed.h"
#include "ui/SlidePanel.h"
#include "ui/TextPanel.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Only the about card uses this: it becomes both the target and the visible text of its link.
const char* const kWebAddress = "https://www.quillmark.example/varnel";

// Starts from the widget's own font, so the family and other attributes are kept; setPixelSize
// replaces any point size, so the card texts keep the same pixel height whatever font size the
// widget had.
QFont pixelFont(const QWidget* w, int px, bool bold = false)
{
    QFont f = w->font();
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Card texts are drawn at their full size where they fit and smaller where
// the window is small or the text long; they never widen the window.
QLabel* makeLabel(QWidget* parent, const char* name, int px, Qt::Alignment align, bool bold = false)
{
    // The shrink floor is half the full size, but never below 10 px. For example, px 15 gives 10
    // (15 / 2 is 7), px 29 gives 14 and px 53 gives 26. Callers may lower it again afterwards,
    // which is safe to cast for because this always creates a FitLabel.
    auto* l = new FitLabel(parent);
    l->SetMinimumPixelSize(qMax(10, px / 2));
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(pixelFont(l, px, bold));
    l->setAlignment(align);
    return l;
}

TextPanel* makePanel(QWidget* parent, const char* name, int px, bool bold = false)
{
    // The TextPanel counterpart of makeLabel, with the same floor of half the size and at least 10
    // px.
    auto* p = new TextPanel(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFont(pixelFont(p, px, bold));
    p->SetMinimumPixelSize(qMax(10, px / 2));
    return p;
}

QWidget* cardHeader(QWidget* card, const char* backName, const QString& caption, QPushButton** back)
{
    // Builds the light strip that carries a card's back button and caption. The back button is
    // handed out through back, which must point to a valid pointer; the caller connects it.
    auto* header = new QWidget(card);
    header->setAutoFillBackground(true);
    QPalette p = header->palette();
    // The same light shade that fld_ChipZeit uses as its background, so headers and the time panel
    // match.
    p.setColor(QPalette::Window, QColor(0xF4, 0xF8, 0xFB));
    header->setPalette(p);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 4, 6, 4);
    auto* b = new QPushButton(GlyphIcon(Glyph::Back), QString(), header);
    b->setObjectName(QString::fromLatin1(backName));
    b->setFlat(true);
    b->setIconSize(QSize(22, 22));
    row->addWidget(b);
    auto* title = new QLabel(caption, header);
    // The caption's object name is derived from the button's, for example miChipLogBack gives
    // miChipLogBackCaption.
    title->setObjectName(QString::fromLatin1(backName) + QStringLiteral("Caption"));
    title->setFont(pixelFont(title, 18, true));
    row->addWidget(title, 1);
    *back = b;
    return header;
}

} // namespace

void TVNWindowsMainForm::buildWorkCard()
{
    // Each card is parented to MainCardPanel and then added to it as a page, so the order in which
    // the build methods run fixes the page order.
    MainWorkCard = new QWidget(MainCardPanel);
    MainWorkCard->setObjectName(QStringLiteral("MainWorkCard"));
    MainWorkCard->setAutoFillBackground(true);
    QPalette wp = MainWorkCard->palette();
    wp.setColor(QPalette::Window, Qt::white);
    MainWorkCard->setPalette(wp);
    auto* col = new QVBoxLayout(MainWorkCard);
    col->setContentsMargins(10, 8, 10, 8);
    col->setSpacing(6);

    hdMainWork = new QWidget(MainWorkCard);
    hdMainWork->setObjectName(QStringLiteral("hdMainWork"));
    auto* hd = new QVBoxLayout(hdMainWork);
    hd->setContentsMargins(0, 0, 0, 0);
    hd->setSpacing(4);
    // The station-name line is bold, dark green and centred; its shrink floor is 10 px.
    fld_ProfileId = makeLabel(hdMainWork, "fld_ProfileId", 15, Qt::AlignCenter, true);
    QPalette pp = fld_ProfileId->palette();
    pp.setColor(QPalette::WindowText, QColor(0x00, 0x64, 0x00));
    fld_ProfileId->setPalette(pp);
    hd->addWidget(fld_ProfileId);
    fld_Connected = makePanel(hdMainWork, "fld_Connected", 13, true);
    fld_Connected->setMinimumHeight(28);
    hd->addWidget(fld_Connected);

    fld_DeviceStatus = makePanel(hdMainWork, "fld_DeviceStatus", 13, true);
    fld_DeviceStatus->setMinimumHeight(32);
    fld_DeviceStatus->setToolTip(QStringLiteral("Hier klicken, um ein anderes Geraet auszuwaehlen"));
    fld_DeviceStatus->setCursor(Qt::PointingHandCursor);
    auto* ds = new QHBoxLayout(fld_DeviceStatus);
    ds->setContentsMargins(4, 2, 6, 2);
    logo_SI = new QLabel(fld_DeviceStatus);
    logo_SI->setObjectName(QStringLiteral("logo_SI"));
    // The logos are rendered at the screen's device pixel ratio so they stay sharp on high-density
    // displays.
    logo_SI->setPixmap(GlyphIcon(Glyph::LogoSI).pixmap(QSize(48, 24), devicePixelRatioF()));
    logo_Emit = new QLabel(fld_DeviceStatus);
    logo_Emit->setObjectName(QStringLiteral("logo_Emit"));
    logo_Emit->setPixmap(GlyphIcon(Glyph::LogoEmit).pixmap(QSize(48, 24), devicePixelRatioF()));
    // Only one logo is meant to show at a time. The Emit logo starts hidden, matching the
    // settings, which also start with the SI choice checked.
    logo_Emit->hide();
    ds->addWidget(logo_SI);
    ds->addWidget(logo_Emit);
    ds->addStretch(1);
    ComportLED = new PortLed(fld_DeviceStatus);
    ComportLED->setObjectName(QStringLiteral("ComportLED"));
    ds->addWidget(ComportLED);
    // The status text runs between the logo and the lamp, not under them.
    const QMargins dm = ds->contentsMargins();
    // With the layout's left margin of 4 and a logo width of 48 plus a gap of 6, the text starts
    // 58 px in. On the right it keeps the margin of 6 plus the lamp's width plus 6 free.
    fld_DeviceStatus->SetTextInsets(dm.left() + 48 + 6, dm.right() + ComportLED->sizeHint().width() + 6);
    hd->addWidget(fld_DeviceStatus);
    col->addWidget(hdMainWork);

    auto* nrRow = new QHBoxLayout;
    // Number and read time share one row at equal stretch, each taking half the width, at 29 px
    // with a 14 px floor.
    fld_ChipNr = makeLabel(MainWorkCard, "fld_ChipNr", 29, Qt::AlignLeft | Qt::AlignVCenter, true);
    fld_ChipReadTime = makeLabel(MainWorkCard, "fld_ChipReadTime", 29, Qt::AlignRight | Qt::AlignVCenter);
    nrRow->addWidget(fld_ChipNr, 1);
    nrRow->addWidget(fld_ChipReadTime, 1);
    col->addSpacing(6);
    col->addLayout(nrRow);

    // The field member addresses are walked so one loop can build the three 48 px lines. Comparing
    // the address picks the name line as the only bold one.
    for (auto [field, name] : {std::pair{&fld_ChipName, "fld_ChipName"}, std::pair{&fld_ChipClub, "fld_ChipClub"},
                               std::pair{&fld_ChipKat, "fld_ChipKat"}}) {
        *field = makeLabel(MainWorkCard, name, 48, Qt::AlignCenter, field == &fld_ChipName);
        (*field)->setWordWrap(true);
        // A long error text in the club line wraps small rather than being cut.
        static_cast<FitLabel*>(*field)->SetMinimumPixelSize(14);
        col->addWidget(*field);
    }
    // The time and status panels are the largest texts on the card, at 53 px with a 26 px floor.
    fld_ChipZeit = makePanel(MainWorkCard, "fld_ChipZeit", 53, true);
    fld_ChipZeit->SetColors(QColor(0xF4, 0xF8, 0xFB), Qt::black);
    col->addWidget(fld_ChipZeit);
    fld_ChipStatus = makePanel(MainWorkCard, "fld_ChipStatus", 53, true);
    col->addWidget(fld_ChipStatus);
    fld_ChipComment = makeLabel(MainWorkCard, "fld_ChipComment", 35, Qt::AlignHCenter | Qt::AlignTop);
    fld_ChipComment->setWordWrap(true);
    // The comment may shrink as far as 12 px, below makeLabel's 17 px floor for its 35 px size.
    static_cast<FitLabel*>(fld_ChipComment)->SetMinimumPixelSize(12);
    fld_ChipComment->hide();
    // Stretch factor 1 gives any spare card height to the comment, so a long comment can wrap
    // downwards. The stretch added after it has factor 0 and does not take height away from it.
    col->addWidget(fld_ChipComment, 1);
    col->addStretch(0);

    // The bottom bar stays in reach: the slide panels end above it.
    auto* barPanel = new QWidget(MainWorkCard);
    barPanel->setObjectName(QStringLiteral("pnMainWorkBar"));
    auto* bar = new QHBoxLayout(barPanel);
    bar->setContentsMargins(0, 0, 0, 0);
    miConnect = new QPushButton(QStringLiteral("Verbinden"), barPanel);
    miConnect->setObjectName(QStringLiteral("miConnect"));
    miChipLog = new QPushButton(QStringLiteral("Chips"), barPanel);
    miChipLog->setObjectName(QStringLiteral("miChipLog"));
    // Both bottom buttons get the same 21 px font and a 40 px minimum height, which keeps them
    // large enough to hit.
    for (QPushButton* b : {miConnect, miChipLog}) {
        b->setFont(pixelFont(b, 21));
        b->setMinimumHeight(40);
        bar->addWidget(b);
    }
    col->addWidget(barPanel);
    // The same bar widget is registered with both slide panels as well as sitting in the card's
    // column.
    spAppSettings->SetFooter(barPanel);
    spMainMenu->SetFooter(barPanel);
    MainCardPanel->addWidget(MainWorkCard);

    // As with the other buttons and panels wired in this file, each click runs its handler through
    // RunQuietly rather than calling it directly; only the web link's handler does not.
    connect(fld_DeviceStatus, &TextPanel::Clicked, this, [this] { RunQuietly([this] { fld_DeviceStatusClick(); }); });
    connect(ComportLED, &PortLed::Clicked, this, [this] { RunQuietly([this] { ComportLEDClick(); }); });
    connect(miConnect, &QPushButton::clicked, this, [this] { RunQuietly([this] { miConnectClick(); }); });
    connect(miChipLog, &QPushButton::clicked, this, [this] { RunQuietly([this] { miChipLogClick(); }); });
}

void TVNWindowsMainForm::buildChipLogCard()
{
    MainChipLogCard = new QWidget(MainCardPanel);
    MainChipLogCard->setObjectName(QStringLiteral("MainChipLogCard"));
    auto* col = new QVBoxLayout(MainChipLogCard);
    col->setContentsMargins(0, 0, 0, 0);
    QPushButton* back = nullptr;
    // The header's layout is the row built in cardHeader. The info button is appended after the
    // caption, which has stretch 1, so the button sits at the right edge.
    QWidget* header = cardHeader(MainChipLogCard, "miChipLogBack", QStringLiteral("Eingelesene Chips"), &back);
    auto* info = new GlyphButton(Glyph::DeviceInfo, header);
    info->setObjectName(QStringLiteral("btn_DeviceInfo"));
    // The device-info button starts hidden. It is kept as a plain QWidget pointer, and its click
    // is connected through the GlyphButton type below.
    info->hide();
    header->layout()->addWidget(info);
    btn_DeviceInfo = info;
    col->addWidget(header);
    fld_ChipLog = new QPlainTextEdit(MainChipLogCard);
    fld_ChipLog->setObjectName(QStringLiteral("fld_ChipLog"));
    fld_ChipLog->setReadOnly(true);
    // Lines are not wrapped, so each log line stays one line; the always-on scroll bar keeps the
    // width from jumping as the log grows.
    fld_ChipLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    fld_ChipLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Two lines per card, the last 1000 cards: the journal on disk keeps
    // every card, and a long event must not make the station grow.
    fld_ChipLog->setMaximumBlockCount(2000);
    col->addWidget(fld_ChipLog, 1);
    MainCardPanel->addWidget(MainChipLogCard);
    // Both the chip log card and the about card send their back button to BackToMainClick.
    connect(back, &QPushButton::clicked, this, [this] { RunQuietly([this] { BackToMainClick(); }); });
    connect(info, &QToolButton::clicked, this, [this] { RunQuietly([this] { btn_DeviceInfoClick(); }); });
}

void TVNWindowsMainForm::buildAboutCard()
{
    MainAboutCard = new QWidget(MainCardPanel);
    MainAboutCard->setObjectName(QStringLiteral("MainAboutCard"));
    auto* col = new QVBoxLayout(MainAboutCard);
    col->setContentsMargins(0, 0, 0, 0);
    QPushButton* back = nullptr;
    col->addWidget(cardHeader(MainAboutCard, "miAboutBack", QStringLiteral("Quillmark Varnel"), &back));
    auto* body = new QWidget(MainAboutCard);
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(16, 12, 16, 12);
    auto* heading = new QLabel(QStringLiteral("Zweck dieses Programms"), body);
    heading->setObjectName(QStringLiteral("lbl_AboutPurposeTitle"));
    heading->setFont(pixelFont(heading, 16, true));
    bl->addWidget(heading);
    auto* purpose = new QLabel(
        QStringLiteral("Der Varnel liest am Ziel die Chips der Laeufer aus und sendet sie an den Varnel Server. "
                       "Die Auswertung des Servers wird gross angezeigt."),
        body);
    purpose->setObjectName(QStringLiteral("lbl_AboutPurpose"));
    purpose->setWordWrap(true);
    bl->addWidget(purpose);
    bl->addSpacing(12);
    auto* copyright = new QLabel(QStringLiteral("(c) Quillmark Software"), body);
    copyright->setObjectName(QStringLiteral("lbl_AboutCopyright"));
    bl->addWidget(copyright);
    auto* rights = new QLabel(QStringLiteral("Alle Rechte vorbehalten."), body);
    rights->setObjectName(QStringLiteral("lbl_AboutRights"));
    bl->addWidget(rights);
    lbl_QuillmarkWeb = new QLabel(body);
    lbl_QuillmarkWeb->setObjectName(QStringLiteral("lbl_QuillmarkWeb"));
    // The address is used as both href and text. Rich text is needed for the label to render the
    // anchor.
    lbl_QuillmarkWeb->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromLatin1(kWebAddress)));
    lbl_QuillmarkWeb->setTextFormat(Qt::RichText);
    // External links are not opened by the label itself, so it emits linkActivated; the handler
    // passes the address to the desktop's default handler.
    connect(lbl_QuillmarkWeb, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    bl->addWidget(lbl_QuillmarkWeb);
    bl->addStretch(1);
    col->addWidget(body, 1);
    MainCardPanel->addWidget(MainAboutCard);
    connect(back, &QPushButton::clicked, this, [this] { RunQuietly([this] { BackToMainClick(); }); });
}

void TVNWindowsMainForm::buildSettings()
{
    // The groups are added to SettingsBody in this order: network, chip system, the standard
    // groups, then version. That call order is the order they appear in the settings panel.
    QGroupBox* net = MakeGroup(QStringLiteral("Netzwerk"), spAppSettings);
    net->setObjectName(QStringLiteral("gbNetzwerk"));
    gbNetzwerk = net;
    auto* nl = new QVBoxLayout(net);
    auto* lblName = new QLabel(QStringLiteral("Name"), net);
    lblName->setObjectName(QStringLiteral("lbl_CfgName"));
    nl->addWidget(lblName);
    fld_CfgName = new QLineEdit(net);
    fld_CfgName->setObjectName(QStringLiteral("fld_CfgName"));
    nl->addWidget(fld_CfgName);
    auto* lblPw = new QLabel(QStringLiteral("Passwort"), net);
    lblPw->setObjectName(QStringLiteral("lbl_CfgPassword"));
    nl->addWidget(lblPw);
    fld_CfgPassword = new QLineEdit(net);
    fld_CfgPassword->setObjectName(QStringLiteral("fld_CfgPassword"));
    nl->addWidget(fld_CfgPassword); // shown in clear text, as the operator expects
    // The name and password fields take effect only through this button's handler, not on each
    // edit.
    btn_CfgSaveNetzwerk = new QPushButton(QStringLiteral("Uebernehmen"), net);
    btn_CfgSaveNetzwerk->setObjectName(QStringLiteral("btn_CfgSaveNetzwerk"));
    nl->addWidget(btn_CfgSaveNetzwerk, 0, Qt::AlignRight);
    SettingsBody()->addWidget(net);

    QGroupBox* cs = MakeGroup(QStringLiteral("Chip-System"), spAppSettings);
    cs->setObjectName(QStringLiteral("gbChipSystem"));
    auto* cl = new QVBoxLayout(cs);
    fld_CsSI = new QRadioButton(QStringLiteral("SportIdent"), cs);
    fld_CsSI->setObjectName(QStringLiteral("fld_CsSI"));
    fld_CsEmit = new QRadioButton(QStringLiteral("Emit"), cs);
    fld_CsEmit->setObjectName(QStringLiteral("fld_CsEmit"));
    // Both radio buttons share the group box as their parent, so Qt keeps them mutually exclusive.
    // SI is the choice shown until the settings set it otherwise.
    fld_CsSI->setChecked(true);
    cl->addWidget(fld_CsSI);
    cl->addWidget(fld_CsEmit);
    btnSaveChipSystem = new QPushButton(QStringLiteral("Uebernehmen"), cs);
    btnSaveChipSystem->setObjectName(QStringLiteral("btnSaveChipSystem"));
    cl->addWidget(btnSaveChipSystem, 0, Qt::AlignRight);
    SettingsBody()->addWidget(cs);

    // The standard groups come between the station groups and the version group.
    AddStandardSettingsGroups();

    QGroupBox* ver = MakeGroup(QStringLiteral("Version"), spAppSettings);
    ver->setObjectName(QStringLiteral("gbVersion"));
    auto* vl = new QGridLayout(ver);
    auto* lblDate = new QLabel(QStringLiteral("Datum"), ver);
    lblDate->setObjectName(QStringLiteral("lbl_Datum"));
    auto* date = new QLabel(QStringLiteral("15.3.2023"), ver);
    date->setObjectName(QStringLiteral("lbl_BuildDate"));
    auto* lblVersion = new QLabel(QStringLiteral("Version"), ver);
    lblVersion->setObjectName(QStringLiteral("lbl_Version"));
    // fld_Version is created empty here; its text is set outside this method.
    fld_Version = new QLabel(ver);
    fld_Version->setObjectName(QStringLiteral("fld_Version"));
    // The program's own version, the one its --version prints.
    auto* lblProgram = new QLabel(QStringLiteral("Programm"), ver);
    lblProgram->setObjectName(QStringLiteral("lbl_Programm"));
    auto* programVersion = new QLabel(Cli::Version(), ver);
    programVersion->setObjectName(QStringLiteral("lbl_ProgramVersion"));
    auto* note = new QLabel(QStringLiteral("Das Varnel Server Modul muss die gleiche Version haben!"), ver);
    note->setObjectName(QStringLiteral("lbl_VersionNote"));
    note->setWordWrap(true);
    vl->addWidget(lblDate, 0, 0);
    vl->addWidget(date, 0, 1);
    vl->addWidget(lblVersion, 1, 0);
    vl->addWidget(fld_Version, 1, 1);
    vl->addWidget(lblProgram, 2, 0);
    vl->addWidget(programVersion, 2, 1);
    // The note spans both columns of the grid's last row, so its wrapped text uses the full group
    // width.
    vl->addWidget(note, 3, 0, 1, 2);
    SettingsBody()->addWidget(ver);

    connect(btn_CfgSaveNetzwerk, &QPushButton::clicked, this, [this] { RunQuietly([this] { btn_CfgSaveNetzwerkClick(); }); });
    connect(btnSaveChipSystem, &QPushButton::clicked, this, [this] { RunQuietly([this] { btnSaveChipSystemClick(); }); });
}

void TVNWindowsMainForm::buildMenu()
{
    // Builds one hidden chooser panel in the main menu: a word-wrapped caption over an empty
    // space. The caller appends its controls through the panel's vertical layout. Its caption is
    // named after the panel with Caption appended.
    auto chooser = [this](const char* name, const QString& caption) {
        auto* p = new QWidget(spMainMenu);
        p->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
        auto* c = new QLabel(caption, p);
        c->setObjectName(QString::fromLatin1(name) + QStringLiteral("Caption"));
        c->setWordWrap(true);
        l->addWidget(c);
        p->hide();
        MenuBody()->addWidget(p);
        return p;
    };
    pnSelectSIDevice = chooser("pnSelectSIDevice", QStringLiteral("Waehlen Sie ein Geraet aus!"));
    // The SI chooser is a CloseUpComboBox so that its close-up signal can be connected below; the
    // cast there relies on this type.
    fld_CSDeviceSI = new CloseUpComboBox(pnSelectSIDevice);
    fld_CSDeviceSI->setObjectName(QStringLiteral("fld_CSDeviceSI"));
    pnSelectSIDevice->layout()->addWidget(fld_CSDeviceSI);

    // The Emit chooser has no handler of its own. Its device and reader-type choices are taken
    // together when btnSaveEmitDevice is clicked.
    pnSelectEmitDevice = chooser("pnSelectEmitDevice", QStringLiteral("Waehlen Sie ein Geraet aus!"));
    fld_CSDeviceEmit = new QComboBox(pnSelectEmitDevice);
    fld_CSDeviceEmit->setObjectName(QStringLiteral("fld_CSDeviceEmit"));
    pnSelectEmitDevice->layout()->addWidget(fld_CSDeviceEmit);
    fld_EmTyp = new QComboBox(pnSelectEmitDevice);
    fld_EmTyp->setObjectName(QStringLiteral("fld_EmTyp"));
    // The position of each entry is the chooser index that EmTypOfIndex and IndexOfEmTyp convert,
    // so reordering or inserting entries changes which reader type is stored.
    SetNativeItems(fld_EmTyp, {QStringLiteral("250 Reader"), QStringLiteral("MTR2, 3, 4"), QStringLiteral("ECU, MTR5"),
                               QStringLiteral("ETR"), QStringLiteral("RTR")});
    pnSelectEmitDevice->layout()->addWidget(fld_EmTyp);
    btnSaveEmitDevice = new QPushButton(QStringLiteral("Uebernehmen"), pnSelectEmitDevice);
    btnSaveEmitDevice->setObjectName(QStringLiteral("btnSaveEmitDevice"));
    pnSelectEmitDevice->layout()->addWidget(btnSaveEmitDevice);

    pnServers = chooser("pnServers", QStringLiteral("Waehlen Sie einen Server aus!"));
    fld_Servers = new QListWidget(pnServers);
    fld_Servers->setObjectName(QStringLiteral("fld_Servers"));
    // No handler is connected to the server list here.
    pnServers->layout()->addWidget(fld_Servers);

    // The SPORTident choice takes effect when the drop-down list closes.
    connect(static_cast<CloseUpComboBox*>(fld_CSDeviceSI), &CloseUpComboBox::CloseUp, this,
            [this] { RunQuietly([this] { fld_CSDeviceSICloseUp(); }); });
    connect(btnSaveEmitDevice, &QPushButton::clicked, this, [this] { RunQuietly([this] { btnSaveEmitDeviceClick(); }); });
}
