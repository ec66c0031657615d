/*
 * Reads and writes the clipboard's text through QGuiApplication, and does nothing when no GUI
 * application object exists.
 */
#include "platform/desktop/systemclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

std::optional<std::string> TSystemClipboard::Text() const
{
    // The cast gives null both without an application and under a plain QCoreApplication, which
    // has no clipboard.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text().toStdString();
}

void TSystemClipboard::SetText(const std::string& text)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}
