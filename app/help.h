// The help: HTML pages in the folder "help" beside the executable, "index.html" for the contents and
// one page "<context>.html" per help context of the module types, opened in the user's browser. A
// page that is missing, or that no browser takes, is reported in a message box.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// Opens a URL; QDesktopServices::openUrl unless replaced (tests record the URLs instead). Returns
// whether it was opened.
std::function<bool(const QUrl&)>& HelpUrlOpener();

// The help folder := "help" in the executable's folder, or `folder` when given.
void SetHelpFile(const QString& folder = QString());
QString HelpFolder();
// The page of a help context: "index.html" for 0, else "<context>.html", in the help folder.
QString HelpPagePath(int context);

// Opens the page of `context` (0: the contents); false, after a message box, when it cannot.
bool ShowHelpPage(int context, QWidget* parent = nullptr);
// Help > Help Topics and F1.
void ShowHelpContents();
// A module type's topic (the factory's ShowHelpContext).
void ShowHelpContext(int context);
