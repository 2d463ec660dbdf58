/*
 * Builds a caption row with a close button, a red message line and a scroll area whose Body layout
 * takes the content, then starts at width 0. Open fixes the width to the opened width, capped by
 * the parent's, and place lays the panel over the parent at its edge, ending above a visible
 * footer. Filters on parent and footer call place again when they resize or move. While open with
 * click-outside on, an application-wide filter closes the panel on a press elsewhere in the
 * window. Close sets the width back to 0 and drops that filter.
 */
#include "ui/SlidePanel.h"

#include "ui/GlyphButton.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

SlidePanel::SlidePanel(Edge edge, const QString& caption, QWidget* parent) : QFrame(parent), edge_(edge)
{
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    // The border lies on the side facing the parent's content: the right side for a left-edge
    // panel.
    setStyleSheet(QStringLiteral("SlidePanel { background-color: #F4F8FB; border-%1: 1px solid #C8D3DC; }")
                      .arg(edge == LeftEdge ? QStringLiteral("right") : QStringLiteral("left")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 4, 8);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    caption_ = new QLabel(caption, this);
    caption_->setObjectName(QStringLiteral("Caption"));
    QFont f = caption_->font();
    f.setBold(true);
    f.setPixelSize(16);
    caption_->setFont(f);
    // Ignored lets a long caption be cut rather than widen the panel.
    caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(caption_, 1);
    closeButton_ = new GlyphButton(Glyph::Close, this);
    closeButton_->setObjectName(QStringLiteral("btn_PanelClose"));
    closeButton_->setIconSize(QSize(18, 18));
    closeButton_->setToolTip(QStringLiteral("Schliessen"));
    connect(closeButton_, &QToolButton::clicked, this, &SlidePanel::Close);
    head->addWidget(closeButton_);
    layout->addLayout(head);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("PanelMessage"));
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("QLabel { color: #FF0000; font-weight: bold; }"));
    message_->hide();
    layout->addWidget(message_);

    // A low window scrolls the content instead of cutting it off.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("PanelScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("PanelContent"));
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 4, 0);
    body_ = new QVBoxLayout;
    contentLayout->addLayout(body_);
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    // setWidget fills the content with the window colour; the panel's shows through.
    content->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    setFixedWidth(0);
    if (parent)
        parent->installEventFilter(this);
}

int SlidePanel::shownWidth() const
{
    const QWidget* host = parentWidget();
    // An opened width of 300 over a 250-wide parent shows 250.
    return host ? qMin(openedWidth_, host->width()) : openedWidth_;
}

void SlidePanel::SetOpenedWidth(int w)
{
    openedWidth_ = qMax(0, w);
    // While closed, the width is only stored and takes effect at the next Open.
    if (opened_) {
        setFixedWidth(shownWidth());
        place();
    }
}

void SlidePanel::SetMessage(const QString& text)
{
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
}

void SlidePanel::SetFooter(QWidget* footer)
{
    // The old footer's moves no longer re-place the panel; the QPointer reads null once a footer
    // is deleted.
    if (footer_)
        footer_->removeEventFilter(this);
    footer_ = footer;
    if (footer_)
        footer_->installEventFilter(this);
    place();
}

void SlidePanel::place()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    if (opened_)
        setFixedWidth(shownWidth());
    const int x = edge_ == LeftEdge ? 0 : host->width() - width();
    int height = host->height();
    if (footer_ && host->isAncestorOf(footer_) && footer_->isVisibleTo(host))
        height = qBound(0, footer_->mapTo(host, QPoint(0, 0)).y() - 4, host->height());
    setGeometry(x, 0, width(), height);
}

void SlidePanel::Open()
{
    const bool was = opened_;
    opened_ = true;
    setFixedWidth(shownWidth());
    place();
    show();
    // raise puts the panel above the siblings it lies over.
    raise();
    if (closesOnClickOutside_)
        qApp->installEventFilter(this);
    if (!was)
        emit Opened();
}

void SlidePanel::Close()
{
    setFixedWidth(0);
    // Qt ignores removing a filter that was never installed.
    qApp->removeEventFilter(this);
    const bool was = opened_;
    opened_ = false;
    if (was)
        emit Closed();
}

void SlidePanel::SetOpened(bool opened)
{
    if (opened)
        Open();
    else
        opened_ = false;
}

bool SlidePanel::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == parentWidget() && e->type() == QEvent::Resize) {
        place();
    } else if (watched == footer_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize
                                      || e->type() == QEvent::Show || e->type() == QEvent::Hide)) {
        place();
    } else if (e->type() == QEvent::MouseButtonPress && opened_ && isVisible() && closesOnClickOutside_) {
        // A press in this window but not on the panel; drop-down lists and
        // dialogs are windows of their own and do not count. A press the
        // panel did not take travels on to its parents: that one is not beside it.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == window() && w != this && !isAncestorOf(w) && !w->isAncestorOf(this))
            Close();
    }
    // Events are not consumed here, so the press that closed the panel still reaches its target.
    return QFrame::eventFilter(watched, e);
}
