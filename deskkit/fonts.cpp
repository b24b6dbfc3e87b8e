/*
 * Settles the fonts through static initialisers, so the work runs on the first call and later
 * calls do nothing.
 */
#include "deskkit/fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace deskkit {

void pin_console_font() {
    static const bool done = [] {
        const QStringList families = QFontDatabase::families();
        if (!families.contains(DESKKIT_MONO)) {
            const QString mono = families.contains("DejaVu Sans Mono")
                                     ? QString("DejaVu Sans Mono")
                                     : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
            // Qt consults the substitution when the requested family is missing, so style sheets
            // can go on naming DESKKIT_MONO.
            QFont::insertSubstitution(DESKKIT_MONO, mono);
        }
        return true;
    }();
    (void)done;
}

void pin_fonts() {
    static const bool done = [] {
        // Runs even where DejaVu Sans is missing and the default face stays.
        pin_console_font();
        if (QFontDatabase::families().contains("DejaVu Sans")) {
            QFont f = QApplication::font();
            f.setFamilies({"DejaVu Sans"});
            QApplication::setFont(f);
        }
        return true;
    }();
    (void)done;
}

}  // namespace deskkit
