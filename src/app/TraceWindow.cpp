/*
 * Builds the frameless tool window for the driver's trace: a blue title strip with the owner's
 * title and a close button, and a read-only, non-wrapping memo below it. The close button only
 * hides the window. AppendLine adds each protocol line to the memo, which drops its oldest lines
 * beyond 20000 blocks. When there is an owner, PlaceBeside puts the window next to the owner's
 * frame inside the screen's available area. Since there is no native title bar, the press and move
 * handlers let the user drag the window by its title strip.
 */
#include "app/TraceWindow.h"

#include "ui/GlyphButton.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The width passed to PlaceBeside. When there is an owner, the height is replaced by the owner's
// height, within the work area.
constexpr int kDesignWidth = 320;
constexpr int kDesignHeight = 574;
} // namespace

TOLChipDebugForm::TOLChipDebugForm(QWidget* owner)
    // A tool window of its owner: the window manager keeps it in front of the
    // station window instead of letting it open behind.
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("OLChipDebugForm"));
    setWindowTitle(QStringLiteral("Chip Debug Form"));
    resize(kDesignWidth, kDesignHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FormTitle = new QWidget(this);
    FormTitle->setObjectName(QStringLiteral("FormTitle"));
    FormTitle->setFixedHeight(45);
    FormTitle->setAutoFillBackground(true);
    QPalette p = FormTitle->palette();
    p.setColor(QPalette::Window, QColor(0x2B, 0x57, 0x9A));
    p.setColor(QPalette::WindowText, Qt::white);
    FormTitle->setPalette(p);
    auto* titleRows = new QVBoxLayout(FormTitle);
    titleRows->setContentsMargins(6, 0, 0, 2);
    titleRows->setSpacing(0);

    auto* debugFormTitle = new QWidget(FormTitle);
    debugFormTitle->setObjectName(QStringLiteral("DebugFormTitle"));
    debugFormTitle->setFixedHeight(26);
    auto* row = new QHBoxLayout(debugFormTitle);
    row->setContentsMargins(0, 0, 0, 0);
    // Without an owner, a fixed title is shown.
    OwnerFormTitle = new QLabel(owner ? owner->windowTitle() : QStringLiteral("Owner Form"), debugFormTitle);
    OwnerFormTitle->setObjectName(QStringLiteral("OwnerFormTitle"));
    QFont bold = OwnerFormTitle->font();
    bold.setBold(true);
    OwnerFormTitle->setFont(bold);
    row->addWidget(OwnerFormTitle, 1);
    auto* btn_Close = new GlyphButton(Glyph::Close, debugFormTitle, Qt::white);
    btn_Close->setObjectName(QStringLiteral("btn_Close"));
    connect(btn_Close, &QToolButton::clicked, this, &QWidget::hide);
    row->addWidget(btn_Close);
    titleRows->addWidget(debugFormTitle);

    auto* formTitleText = new QLabel(QStringLiteral("Serial communication flow trace"), FormTitle);
    formTitleText->setObjectName(QStringLiteral("FormTitleText"));
    titleRows->addWidget(formTitleText);
    layout->addWidget(FormTitle);

    fld_Trace = new QPlainTextEdit(this);
    fld_Trace->setObjectName(QStringLiteral("fld_Trace"));
    fld_Trace->setReadOnly(true);
    fld_Trace->setLineWrapMode(QPlainTextEdit::NoWrap);
    fld_Trace->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fld_Trace->setFont(QFont(QStringLiteral("monospace"), 9));
    // A long session must not grow the memo without bound.
    fld_Trace->setMaximumBlockCount(20000);
    layout->addWidget(fld_Trace, 1);

    if (owner) {
        // Uses the owner's screen, else the primary screen. With no screen at all, the owner's
        // frame size at the origin is the work area.
        const QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
        const QRect work = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), owner->frameGeometry().size());
        setGeometry(PlaceBeside(owner->frameGeometry(), width(), work));
    }
}

// Width and height are clamped to the work area, and top is bounded so that the bottom stays
// inside it. For example, on a 1080-high work area, an owner 600 high at top 900 gives top 480. On
// a work area from 0 to 1919, an owner from 100 to 899 has only 100 free on the left against 320
// needed, so the window goes right at 900.
QRect TOLChipDebugForm::PlaceBeside(const QRect& ownerFrame, int width, const QRect& workArea)
{
    width = qMin(width, workArea.width());
    const int height = qMin(ownerFrame.height(), workArea.height());
    const int top = qBound(workArea.top(), ownerFrame.top(), workArea.bottom() + 1 - height);
    const int roomLeft = ownerFrame.left() - workArea.left();
    const int roomRight = workArea.right() - ownerFrame.right();
    int left;
    if (roomLeft >= width)
        left = ownerFrame.left() - width;
    else if (roomRight >= width)
        left = ownerFrame.right() + 1;
    else if (roomLeft >= roomRight)
        left = workArea.left();
    else
        left = workArea.right() + 1 - width;
    return QRect(left, top, width, height);
}

void TOLChipDebugForm::AppendLine(const QString& line)
{
    fld_Trace->appendPlainText(line);
}

void TOLChipDebugForm::mousePressEvent(QMouseEvent* e)
{
    // A drag starts only with the left button on the title strip. The offset keeps the grabbed
    // point under the cursor.
    if (e->button() == Qt::LeftButton && FormTitle->geometry().contains(e->position().toPoint())) {
        dragging_ = true;
        dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(e);
}

void TOLChipDebugForm::mouseMoveEvent(QMouseEvent* e)
{
    // The drag ends on the first move without the left button held, since there is no release
    // handler.
    if (dragging_ && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - dragOffset_);
    else
        dragging_ = false;
    QWidget::mouseMoveEvent(e);
}
