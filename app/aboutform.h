// TAboutForm: the about box of Help > About. Its memo names the program and its version; the
// version is added once, when the box is made, so it can be shown any number of times. Closing it in
// any way (OK, the close box, Escape) gives the result OK and only hides it.
//
// GUI thread only.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    void Button1Click(); // closes
    void Memo1Enter();   // the memo takes no focus: it goes to the OK button

    QLabel* IconImage = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// The one about box, made at start-up and shared.
extern TAboutForm* AboutForm;
TAboutForm* MakeAboutForm();
void FreeAboutForm();
