#pragma once
// A label whose text never widens its window: the font it is given is the
// largest it shows; when the text does not fit the space the layout gives it,
// it is drawn smaller (down to a floor), then elided. Word-wrapped labels wrap
// first and shrink only when the wrapped text is still too tall.

#include <QLabel>

class FitLabel : public QLabel {
    Q_OBJECT
public:
    explicit FitLabel(QWidget* parent = nullptr);
    explicit FitLabel(const QString& text, QWidget* parent = nullptr);

    // Smallest pixel size the text is drawn with before it is elided.
    int MinimumPixelSize() const { return minPixelSize_; }
    void SetMinimumPixelSize(int px);
    // Space kept free at the left and right for controls laid over the label
    // (a logo, a lamp); the text is placed between them.
    void SetTextInsets(int left, int right);
    // The pixel size and text as last drawn (for checks of the fit).
    int DrawnPixelSize() const { return drawnPixelSize_; }
    QString DrawnText() const { return drawnText_; }
    // Whether the text fits at the given size without eliding.
    bool TextFits(int pixelSize) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QRect textRect() const;
    int flags() const;
    // Largest size from the font's size down to the floor at which the text
    // fits; the floor when none does.
    int fittingPixelSize() const;
    int basePixelSize() const;
    int lineHeight(int px) const;

    int minPixelSize_ = 9;
    int insetLeft_ = 0;
    int insetRight_ = 0;
    mutable int drawnPixelSize_ = 0;
    mutable QString drawnText_;
};
