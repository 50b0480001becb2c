#pragma once
// Qt's own texts (standard buttons, the file chooser, ...) in Brazilian Portuguese.

#include <QTranslator>

#include <memory>

// Loads Qt's pt_BR translations from the Qt installation (package qt6-translations-l10n) and
// installs them in the running application; the translator lives as long as the result.
// Null when they are not installed (Qt's texts stay in English).
std::unique_ptr<QTranslator> InstalarTraducaoQt();
