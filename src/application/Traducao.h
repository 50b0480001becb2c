#pragma once
// The program speaks Brazilian Portuguese whatever the machine's locale: Qt's own texts (standard
// buttons, the file chooser, ...) and the default locale of its widgets (month and day names of
// the date pickers). The libraries beneath never read the locale: their formats are explicit.

#include <QTranslator>

#include <memory>
#include <vector>

// Loads Qt's pt_BR translations from the Qt installation (package qt6-translations-l10n) and
// installs them in the running application; the translator lives as long as the result.
// Null when they are not installed (Qt's texts stay in English).
std::unique_ptr<QTranslator> InstalarTraducaoQt();

// The program's start: pt_BR as the default locale, Qt's translations (when installed) and
// the few texts of Qt's dialogs they lack ("Folder" of the file chooser). The translators
// stay installed as long as the result lives.
std::vector<std::unique_ptr<QTranslator>> InstalarIdiomaDoPrograma();
