#pragma once
// A panel at the left or right edge of a window that opens to its opened width
// and closes to nothing; it reports both, and keeps the opened width so the
// window can store it.

#include "platform/SlidePanelSettings.h"

#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

class SlidePanel : public QFrame, public ISlidePanelState {
    Q_OBJECT
public:
    enum Edge { LeftEdge, RightEdge };

    SlidePanel(Edge edge, const QString& caption, QWidget* parent = nullptr);

    Edge EdgeSide() const { return edge_; }
    bool IsOpened() const override { return opened_; }
    // Marks the panel closed without a signal (the window resets it before opening).
    void SetOpenedFlag(bool opened) { opened_ = opened; }
    int OpenedWidth() const override { return openedWidth_; }
    void SetOpenedWidth(int w) override;
    int OpenedHeight() const override { return openedHeight_; }
    void SetOpenedHeight(int h) override { openedHeight_ = h; }

    // Stored state of the panel (name, visibility, edge, opened).
    QString PanelName() const override { return objectName(); }
    bool IsPanelVisible() const override { return isVisible(); }
    ISlidePanelState::Edge PanelEdge() const override
    {
        return edge_ == LeftEdge ? ISlidePanelState::Edge::Left : ISlidePanelState::Edge::Right;
    }
    void SetOpened(bool opened) override;
    QLabel* CaptionLabel() const { return caption_; }
    // Where the panel's content goes, below its caption.
    QVBoxLayout* Body() const { return body_; }

    void Open();
    void Close();

signals:
    void Opened();
    void Closed();

private:
    Edge edge_;
    bool opened_ = false;
    int openedWidth_ = 200;
    int openedHeight_ = 200;
    QLabel* caption_;
    QVBoxLayout* body_;
};
