#pragma once
// A combo box that reports when its drop-down list closes, whether or not the
// operator picked another line.

#include <QAbstractItemView>
#include <QComboBox>

class CloseUpComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void hidePopup() override
    {
        // Also called when the box itself is hidden; only a list that was open closes up.
        const bool wasOpen = view() && view()->window()->isVisible();
        QComboBox::hidePopup();
        if (wasOpen)
            emit CloseUp();
    }

signals:
    void CloseUp();
};
