// PickNote: asks the user for one note on a small modal piano keyboard centred on a screen point.
// TPianoNotes is its window, declared here so that tests can reach its parts.
//
// GUI thread only.
#pragma once

#include <QDialog>

class QJPianoKeyboard;
class QLabel;
class QPushButton;

// (x, y): screen point to centre on; key: the note shown selected; bottomKey and keyRange: the
// keyboard's span (the combs pass 12, 84, the bass line 12, 65). Returns the key released, 1..127,
// or -1 when the user cancelled or switched away.
int PickNote(int x, int y, int key, int bottomKey, int keyRange);

class TPianoNotes : public QDialog
{
    Q_OBJECT
public:
    explicit TPianoNotes(QWidget* parent = nullptr);

    // Lays the window out for the keyboard's span and the selected key.
    void Setup(int key, int bottomKey, int keyRange);
    // Centres the window, frame included, on the screen point, kept fully on its screen.
    void CentreOn(QPoint p);

    QJPianoKeyboard* Keyboard = nullptr;
    QLabel* Panel2 = nullptr;       // the name of the note under selection
    QPushButton* Button1 = nullptr; // "Cancel"

    // The key chosen, -1 (or 0) for a cancel; the first answer of a showing is the one returned.
    void done(int r) override;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void ShowNoteName();

    QPoint Centre;
    bool Centred = false;
    bool Placing = false;  // placing again by the real frame
    bool Answered = false; // done() has run since the window was shown
};
