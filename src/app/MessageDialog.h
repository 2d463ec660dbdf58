#pragma once
// The modal message dialog: a coloured caption, an icon, the text and the
// buttons of its type; it covers its owner with a grey veil while it is up.

#include "platform/MessageDlg.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QPushButton;
class QWidget;

class TQMMessageDlgForm : public QDialog {
    Q_OBJECT
public:
    // owner: the window the dialog belongs to; none means the active window,
    // else the main window. Caption and text arrive untranslated.
    TQMMessageDlgForm(QWidget* owner, TQMMsgDlgTyp typ, const QString& caption, const QString& text);
    ~TQMMessageDlgForm() override;

    // Shows the dialog modally and returns the pressed button's result
    // (mrCancel when it was closed any other way).
    int Execute();

    TQMMsgDlgTyp Typ() const { return typ_; }
    // Buttons in their order on the bar, each with its result.
    QList<QPushButton*> VisibleButtons() const;
    QPushButton* ButtonFor(int result) const;
    QPushButton* DefaultButton() const;
    QLabel* CaptionPanel() const { return captionText_; }
    QLabel* TextLabel() const { return lblText_; }
    QLabel* IconLabel() const { return icon_; }
    // Index of the dialog image shown: 2 error, 1 message, 0 question.
    int ImageIndex() const;
    // The grey veil over a visible owner while the dialog is up.
    QWidget* Cover() const { return cover_; }
    // Its colour: grey #808080 at opacity 96 of 255.
    static QColor CoverColor();
    QWidget* OwnerWindow() const { return owner_; }
    // Width limit of the text (three or four button widths plus margins).
    int TextWidthLimit() const;

    // Where the dialog goes over its owner, the main window or the screen.
    static QRect PlaceOver(const QSize& size, QWidget* owner, QWidget* mainWindow, const QRect& workArea);

    static void SetMainWindow(QWidget* w);
    static QWidget* MainWindow();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QPushButton* addButton(const QString& caption, int result);
    void layoutForText();
    void pickIcon();
    void coverOwner();

    TQMMsgDlgTyp typ_;
    QPointer<QWidget> owner_;
    QLabel* captionText_ = nullptr;
    QLabel* lblText_ = nullptr;
    QLabel* icon_ = nullptr;
    QWidget* buttonBar_ = nullptr;
    QList<std::pair<QPushButton*, int>> buttons_;
    QPushButton* default_ = nullptr;
    QPointer<QWidget> cover_;
    bool screenWatched_ = false;
};

// The dialog function the UI hooks install.
int ExecMessageDlg(QObject* owner, TQMMsgDlgTyp typ, const QString& caption, const QString& text);
