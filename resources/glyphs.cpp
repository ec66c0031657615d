#include "resources/glyphs.h"

#include <QFile>
#include <QString>

#include <map>
#include <string>

// Outside any namespace: the resource initialiser's name is global.
static void InitGlyphResources() { Q_INIT_RESOURCE(glyphs); }

QPixmap LoadGlyph(const char* name)
{
    // A static library's resources register only when asked to.
    static const bool registered = (InitGlyphResources(), true);
    (void)registered;
    if (!name || !*name)
        return {};
    // Transport controls ask again at every change of state: read each picture once.
    static std::map<std::string, QPixmap> cache;
    const auto found = cache.find(name);
    if (found != cache.end())
        return found->second;
    const QString path = QStringLiteral(":/glyphs/") + QString::fromLatin1(name);
    QPixmap pixmap;
    if (QFile::exists(path))
        pixmap = QPixmap(path, "XPM");
    cache.emplace(name, pixmap);
    return pixmap;
}

QIcon LoadGlyphIcon(const char* name)
{
    const QPixmap pixmap = LoadGlyph(name);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}
