#pragma once
// A panel at the left or right edge of a window that opens to its opened width
// and closes to nothing; it reports both, and keeps the opened width so the
// window can store it. It lies over its parent (the parent's layout never
// makes room for it, so opening it never widens the window), is no wider
// than the parent, scrolls its content when the parent is low, and closes
// with its own close button; it can also close on a click beside it.

#include "platform/SlidePanelSettings.h"

#include <QFrame>
#include <QPointer>
#include <QString>

class GlyphButton;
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
    GlyphButton* CloseButton() const { return closeButton_; }
    // A message in red below the caption (empty: none); it stays in view
    // while the content scrolls.
    void SetMessage(const QString& text);
    QLabel* MessageLabel() const { return message_; }
    // Where the panel's content goes, below its caption.
    QVBoxLayout* Body() const { return body_; }
    // While open, a mouse press elsewhere in the same window closes it.
    void SetClosesOnClickOutside(bool on) { closesOnClickOutside_ = on; }
    // A bar of the parent (a descendant of it) that stays reachable: while it
    // shows, the panel ends above it.
    void SetFooter(QWidget* footer);

    void Open();
    void Close();

signals:
    void Opened();
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Width, height and edge position over the parent.
    void place();
    int shownWidth() const;

    Edge edge_;
    bool opened_ = false;
    bool closesOnClickOutside_ = false;
    int openedWidth_ = 200;
    int openedHeight_ = 200;
    QLabel* caption_;
    GlyphButton* closeButton_;
    QLabel* message_;
    QVBoxLayout* body_;
    QPointer<QWidget> footer_;
};
