// TInitialHelpForm: the welcome dialog that offers the introduction of the help. It is made at
// start-up and never shown; its buttons give Yes or No, and closing it gives No.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QMessageBox>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TInitialHelpForm : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ResultYes = QMessageBox::Yes;
    static constexpr int ResultNo = QMessageBox::No;

    explicit TInitialHelpForm(QWidget* parent = nullptr);

    void Memo1MouseDown(); // a click on the text hands the focus to "Yes"

    QLabel* Image1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QCheckBox* NoFutureCheckBox = nullptr;
    QPushButton* Button1 = nullptr; // "&Yes"
    QPushButton* Button2 = nullptr; // "&No"

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

extern TInitialHelpForm* InitialHelpForm;
TInitialHelpForm* MakeInitialHelpForm();
void FreeInitialHelpForm();
