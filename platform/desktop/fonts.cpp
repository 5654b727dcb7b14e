#include "platform/desktop/fonts.h"

#include "platform/runtime/logging.h"

#include <QFontDatabase>
#include <QString>

bool load_application_fonts()
{
    // The faces the theme uses: ordinary text and bold labels. Weights in between are synthesised
    // from these rather than shipped.
    static const char* const FACES[]
        = { ":/vantorel/fonts/Vazirmatn-Regular.ttf", ":/vantorel/fonts/Vazirmatn-Bold.ttf" };
    bool all_loaded = true;
    for (const char* face : FACES) {
        const QString path = QString::fromLatin1(face);
        if (QFontDatabase::addApplicationFont(path) < 0) {
            qCWarning(lcDesktop, "cannot load the font %s", face);
            all_loaded = false;
        }
    }
    return all_loaded;
}
