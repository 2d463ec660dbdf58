#pragma once
// A panel at the left or right edge of a window that opens to its opened width
// and closes to nothing; it reports both, and keeps the opened width so the
// window can store it.

#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

class SlidePanel : public QFrame {
    Q_OBJECT
public:
    enum Edge { LeftEdge, RightEdge };

    SlidePanel(Edge edge, const QString& caption, QWidget* parent = nullptr);

    Edge PanelEdge() const { return edge_; }
    bool IsOpened() const { return opened_; }
    // Marks the panel closed without a signal (the window resets it before opening).
    void SetOpenedFlag(bool opened) { opened_ = opened; }
    int OpenedWidth() const { return openedWidth_; }
    void SetOpenedWidth(int w);
    int OpenedHeight() const { return openedHeight_; }
    void SetOpenedHeight(int h) { openedHeight_ = h; }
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
