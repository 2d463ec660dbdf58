/*
 * Builds and runs a frameless modal message box. The constructor lays out a coloured caption, an
 * icon chosen by type and screen scale, the translated plain text and a button row whose buttons
 * and default depend on the dialog type, then sizes itself to the text. On show, the dialog places
 * itself over its owner and lays a translucent grey cover widget inside that owner. Execute runs
 * the modal loop, turns any exit other than a button into mrCancel and removes the cover. A
 * process-wide main window pointer, set through SetMainWindow, is the last fallback owner and the
 * reference for placement.
 */
#include "app/MessageDialog.h"

#include "i18n/Translate.h"
#include "ui/Icons.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// One main window reference shared by every dialog. Being a QPointer, it reads null once that
// widget is destroyed, so MainWindow() never returns a dangling pointer.
QPointer<QWidget>& mainWindowRef()
{
    static QPointer<QWidget> w;
    return w;
}

constexpr int kMargin = 16;
constexpr int kButtonWidth = 96;
constexpr int kSpacing = 8;
constexpr int kSmallIcon = 32;
constexpr int kLargeIcon = 48;
} // namespace

void TQMMessageDlgForm::SetMainWindow(QWidget* w)
{
    mainWindowRef() = w;
}

QWidget* TQMMessageDlgForm::MainWindow()
{
    return mainWindowRef();
}

// The owner is the explicit one, else the active window, else the main window. Its top-level
// window is kept, so the cover and the placement span the whole window even when a child widget
// was passed.
TQMMessageDlgForm::TQMMessageDlgForm(QWidget* owner, TQMMsgDlgTyp typ, const QString& caption, const QString& text)
    : QDialog(nullptr), typ_(typ)
{
    if (!owner)
        owner = QApplication::activeWindow();
    if (!owner)
        owner = MainWindow();
    owner_ = owner ? owner->window() : nullptr;
    setParent(owner_, Qt::Dialog | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("QMMessageDlgForm"));
    setModal(true);
    // Delete-on-close stays off because ExecMessageDlg keeps the dialog on the stack.
    setAttribute(Qt::WA_DeleteOnClose, false);

    const QString cap = Translate(caption);
    setWindowTitle(cap);
    setStyleSheet(QStringLiteral("#QMMessageDlgForm { background: #FFFFFF; border: 1px solid #A0A0A0; }"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    captionText_ = new QLabel(cap, this);
    captionText_->setObjectName(QStringLiteral("CaptionText"));
    captionText_->setAutoFillBackground(true);
    captionText_->setContentsMargins(kMargin, 8, kMargin, 8);
    QFont cf = captionText_->font();
    cf.setBold(true);
    cf.setPixelSize(15);
    captionText_->setFont(cf);
    QPalette cp = captionText_->palette();
    // Error dialogs get a reddish caption; every other type gets a bluish one.
    cp.setColor(QPalette::Window, typ == mdtFehler ? QColor(0xFF, 0xDD, 0xDD) : QColor(0xD2, 0xE9, 0xFF));
    captionText_->setPalette(cp);
    outer->addWidget(captionText_);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    body->setSpacing(kMargin);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("DlgImage"));
    icon_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    body->addWidget(icon_, 0, Qt::AlignTop);
    lblText_ = new QLabel(Translate(text), this);
    lblText_->setObjectName(QStringLiteral("lblText"));
    // Plain text, so angle brackets in a message show as written and are not read as markup.
    lblText_->setTextFormat(Qt::PlainText);
    lblText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(lblText_, 1);
    outer->addLayout(body);

    buttonBar_ = new QWidget(this);
    buttonBar_->setObjectName(QStringLiteral("ButtonBar"));
    buttonBar_->setAutoFillBackground(true);
    QPalette bp = buttonBar_->palette();
    bp.setColor(QPalette::Window, QColor(0xF4, 0xF8, 0xFB));
    buttonBar_->setPalette(bp);
    auto* bar = new QHBoxLayout(buttonBar_);
    bar->setContentsMargins(kMargin, 10, kMargin, 10);
    bar->setSpacing(kSpacing);
    // The leading stretch pushes the buttons to the right edge.
    bar->addStretch(1);
    outer->addWidget(buttonBar_);

    // Button captions pass through the translator like every text of a window.
    switch (typ) {
    case mdtFehler:
    case mdtMeldung: default_ = addButton(QStringLiteral("OK"), mrOk); break;
    case mdtFrage:
        default_ = addButton(QStringLiteral("Ja"), mrYes);
        addButton(QStringLiteral("Nein"), mrNo);
        break;
    case mdtFrageNein:
        addButton(QStringLiteral("Ja"), mrYes);
        default_ = addButton(QStringLiteral("Nein"), mrNo);
        break;
    case mdtFrageIstOK:
        default_ = addButton(QStringLiteral("OK"), mrOk);
        addButton(QStringLiteral("Abbrechen"), mrCancel);
        break;
    case mdtFrageAbbruch:
        default_ = addButton(QStringLiteral("Ja"), mrYes);
        addButton(QStringLiteral("Nein"), mrNo);
        addButton(QStringLiteral("Abbrechen"), mrCancel);
        break;
    case mdtFrageAbbruchAlle: {
        addButton(QStringLiteral("Ja"), mrYes);
        addButton(QStringLiteral("Nein"), mrNo);
        QPushButton* all = addButton(QStringLiteral("Alle"), mrAll);
        QFont f = all->font();
        f.setBold(true);
        all->setFont(f);
        addButton(QStringLiteral("Abbrechen"), mrCancel);
        break;
    }
    }
    // With auto-default off, Enter triggers only default_, never whichever button has focus. The
    // Alle type sets no default_, so there no button is default and none gets focus.
    for (auto& [b, r] : buttons_) {
        b->setAutoDefault(false);
        b->setDefault(b == default_);
    }
    if (default_)
        default_->setFocus();

    pickIcon();
    layoutForText();
}

TQMMessageDlgForm::~TQMMessageDlgForm()
{
    // cover_ reads null once the cover is gone, and deleting null does nothing, so this only
    // removes a cover that Execute did not remove.
    delete cover_;
}

QPushButton* TQMMessageDlgForm::addButton(const QString& caption, int result)
{
    // Each button ends the dialog with its own result through done(). Its width is at least
    // kButtonWidth and grows for a longer translated caption.
    auto* b = new QPushButton(Translate(caption), buttonBar_);
    b->setObjectName(QStringLiteral("btn_%1").arg(result));
    b->setMinimumWidth(kButtonWidth);
    b->setFixedWidth(qMax(kButtonWidth, b->sizeHint().width()));
    connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
    buttons_ << std::make_pair(b, result);
    static_cast<QHBoxLayout*>(buttonBar_->layout())->addWidget(b);
    return b;
}

QList<QPushButton*> TQMMessageDlgForm::VisibleButtons() const
{
    QList<QPushButton*> list;
    for (const auto& [b, r] : buttons_)
        list << b;
    return list;
}

QPushButton* TQMMessageDlgForm::ButtonFor(int result) const
{
    for (const auto& [b, r] : buttons_)
        if (r == result)
            return b;
    return nullptr;
}

QPushButton* TQMMessageDlgForm::DefaultButton() const
{
    return default_;
}

int TQMMessageDlgForm::ImageIndex() const
{
    // This order must match the images array in pickIcon.
    return typ_ == mdtFehler ? 2 : (typ_ == mdtMeldung ? 1 : 0);
}

void TQMMessageDlgForm::pickIcon()
{
    static const Glyph images[] = {Glyph::DlgQuestion, Glyph::DlgInfo, Glyph::DlgError};
    const qreal scale = owner_ ? owner_->devicePixelRatioF() : devicePixelRatioF();
    // Above a device pixel ratio of 1.4 the icon is 48 px, otherwise 32 px; a ratio of 1.5 gives
    // 48 and 1.25 gives 32.
    const int side = scale > 1.4 ? kLargeIcon : kSmallIcon;
    icon_->setPixmap(GlyphIcon(images[ImageIndex()]).pixmap(QSize(side, side), devicePixelRatioF()));
    icon_->setFixedSize(side, side);
}

int TQMMessageDlgForm::TextWidthLimit() const
{
    // Only a four-button row reserves four widths; every other type reserves three: 3*96 + 2*8 +
    // 2*16 = 336 px.
    const int n = int(buttons_.size()) == 4 ? 4 : 3;
    return n * kButtonWidth + (n - 1) * kSpacing + 2 * kMargin;
}

void TQMMessageDlgForm::layoutForText()
{
    const QFontMetrics fm(lblText_->font());
    int natural = 0;
    for (const QString& line : lblText_->text().split(QLatin1Char('\n')))
        natural = qMax(natural, fm.horizontalAdvance(line));
    int row = 0;
    for (const auto& [b, r] : buttons_)
        row += b->width();
    row += int(qMax<qsizetype>(0, buttons_.size() - 1)) * kSpacing;

    const int limit = TextWidthLimit();
    const int iconPart = icon_->width() + kMargin;
    int width;
    // The text stays on one line only when its widest line is below the limit but wider than the
    // button row. For example, a 200 px line with one 96 px OK button and a 336 px limit stays
    // unwrapped, giving 200 + (32 + 16) + 32 = 280 px with a small icon. Text narrower than the
    // button row also wraps at the limit.
    if (natural < limit && natural > row) {
        lblText_->setWordWrap(false);
        width = natural + iconPart + 2 * kMargin;
    } else {
        lblText_->setWordWrap(true);
        lblText_->setFixedWidth(limit);
        width = limit + iconPart + 2 * kMargin;
    }
    const int captionWidth = QFontMetrics(captionText_->font()).horizontalAdvance(captionText_->text()) + 2 * kMargin + 24;
    width = qMax(width, captionWidth);
    // The dialog is never narrower than its caption or its button row plus margins and the 1 px
    // border on each side.
    width = qMax(width, row + 2 * kMargin + 2);
    setFixedWidth(width);
    // Height follows the taller of text and icon.
    layout()->activate();
    // heightForWidth is not positive for a layout that does not trade height for width; then the
    // size hint decides.
    setFixedHeight(layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height());
}

QRect TQMMessageDlgForm::PlaceOver(const QSize& size, QWidget* owner, QWidget* mainWindow, const QRect& workArea)
{
    // Centres on the owner, else the main window, else the work area. For example, if the main
    // window's client area starts at y = 30 and the centred top is 10, the rect moves down to 30.
    // In all cases left and top are kept at 0 or more.
    QWidget* centreOn = owner ? owner : mainWindow;
    QRect r(QPoint(0, 0), size);
    if (centreOn)
        r.moveCenter(centreOn->frameGeometry().center());
    else
        r.moveCenter(workArea.center());
    if (owner && owner == mainWindow) {
        // Keep the caption below the main window's title area and the buttons on screen.
        const int clientTop = mainWindow->mapToGlobal(QPoint(0, 0)).y();
        if (r.top() < clientTop)
            r.moveTop(clientTop);
        if (r.bottom() > workArea.bottom())
            r.moveBottom(workArea.bottom());
    }
    if (r.left() < 0)
        r.moveLeft(0);
    if (r.top() < 0)
        r.moveTop(0);
    return r;
}

namespace {
// Grey veil over the owner's area. It lives inside the owner, so it moves and
// stacks with it and needs no window compositing for its translucency.
class DialogCover : public QWidget {
public:
    // The cover takes the owner's rect only when created. Mouse events pass through it to whatever
    // lies beneath.
    explicit DialogCover(QWidget* owner) : QWidget(owner)
    {
        setObjectName(QStringLiteral("DialogCover"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(owner->rect());
    }
    static QColor Veil() { return QColor(0x80, 0x80, 0x80, 96); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Veil()); }
};
} // namespace

QColor TQMMessageDlgForm::CoverColor()
{
    return DialogCover::Veil();
}

void TQMMessageDlgForm::coverOwner()
{
    // At most one cover per dialog, and none over a missing or hidden owner; raising it puts it
    // above the owner's other children.
    if (!owner_ || !owner_->isVisible() || cover_)
        return;
    auto* cover = new DialogCover(owner_);
    cover->raise();
    cover->show();
    cover_ = cover;
}

void TQMMessageDlgForm::showEvent(QShowEvent* e)
{
    coverOwner();
    // Without any screen, a 1024 x 768 area stands in for the work area.
    QScreen* screen = owner_ ? owner_->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    setGeometry(PlaceOver(size(), owner_, MainWindow(), work));
    // A move to a screen with another scale picks the icon again.
    if (QWindow* wh = windowHandle(); wh && !screenWatched_) {
        connect(wh, &QWindow::screenChanged, this, [this] { pickIcon(); });
        screenWatched_ = true;
    }
    QDialog::showEvent(e);
    raise();
}

void TQMMessageDlgForm::changeEvent(QEvent* e)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    // From Qt 6.6 on, a change of device pixel ratio also picks the icon again.
    if (e->type() == QEvent::DevicePixelRatioChange)
        pickIcon();
#endif
    QDialog::changeEvent(e);
}

int TQMMessageDlgForm::Execute()
{
    // The arrow cursor is forced for the modal loop, and the Restore object undoes the override on
    // every way out, including an exception from exec.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    struct Restore {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    const int r = exec();
    // Escape, the window's close and any other way out count as cancel.
    const int result = (r == QDialog::Rejected || r == mrNone) ? int(mrCancel) : r;
    // The cover is removed before returning, so the owner is unveiled before the caller goes on.
    delete cover_;
    return result;
}

int ExecMessageDlg(QObject* owner, TQMMsgDlgTyp typ, const QString& caption, const QString& text)
{
    // An owner that is not a widget becomes null, which falls back to the active window or the
    // main window.
    QWidget* w = qobject_cast<QWidget*>(owner);
    TQMMessageDlgForm dlg(w, typ, caption, text);
    return dlg.Execute();
}
