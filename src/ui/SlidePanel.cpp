#include "ui/SlidePanel.h"

#include <QLabel>
#include <QVBoxLayout>

SlidePanel::SlidePanel(Edge edge, const QString& caption, QWidget* parent) : QFrame(parent), edge_(edge)
{
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("SlidePanel { background-color: #F4F8FB; border-%1: 1px solid #C8D3DC; }")
                      .arg(edge == LeftEdge ? QStringLiteral("right") : QStringLiteral("left")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    caption_ = new QLabel(caption, this);
    caption_->setObjectName(QStringLiteral("Caption"));
    QFont f = caption_->font();
    f.setBold(true);
    f.setPixelSize(16);
    caption_->setFont(f);
    layout->addWidget(caption_);
    body_ = new QVBoxLayout;
    layout->addLayout(body_);
    layout->addStretch(1);
    setFixedWidth(0);
}

void SlidePanel::SetOpenedWidth(int w)
{
    openedWidth_ = qMax(0, w);
    if (opened_)
        setFixedWidth(openedWidth_);
}

void SlidePanel::Open()
{
    setFixedWidth(openedWidth_);
    show();
    const bool was = opened_;
    opened_ = true;
    if (!was)
        emit Opened();
}

void SlidePanel::Close()
{
    setFixedWidth(0);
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
