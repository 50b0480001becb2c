/*
 * Sets the program's language. InstalarIdiomaDoPrograma makes pt_BR the default locale and
 * installs Qt's own pt_BR catalogue through InstalarTraducaoQt. It then installs a small
 * translator holding a few file-chooser texts. Qt asks the last-installed translator first, so the
 * complement is queried before the catalogue. For anything it lacks, it answers an empty string,
 * which lets the query fall through.
 */
#include "Traducao.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

#include <cstring>

namespace {

// Texts of Qt's file chooser that its installed pt_BR translation leaves in English.
class TTraducaoComplementar : public QTranslator {
public:
    QString translate(const char* AContexto, const char* ATexto, const char*, int) const override
    {
        static const struct {
            const char* Contexto;
            const char* Texto;
            const char* Traducao;
        } kTextos[] = {
            {"QAbstractFileIconProvider", "Folder", "Pasta"},
            {"QAbstractFileIconProvider", "Drive", "Unidade"},
            {"QAbstractFileIconProvider", "Shortcut", "Atalho"},
            {"QAbstractFileIconProvider", "Unknown", "Desconhecido"},
        };
        // A null context or text is answered empty, so Qt goes on to the other translators or to
        // the source text.
        if (!AContexto || !ATexto)
            return QString();
        for (const auto& t : kTextos)
            if (std::strcmp(AContexto, t.Contexto) == 0 && std::strcmp(ATexto, t.Texto) == 0)
                return QString::fromUtf8(t.Traducao);
        return QString();
    }
    // A QTranslator that has loaded nothing reports itself empty, and installTranslator then
    // returns false. Reporting non-empty keeps the complement installed.
    bool isEmpty() const override { return false; }
};

}  // namespace

std::unique_ptr<QTranslator> InstalarTraducaoQt()
{
    auto traducao = std::make_unique<QTranslator>();
    // A failed load or install gives null; the translator is then freed, which also removes it
    // from the application.
    if (!traducao->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(traducao.get()))
        return nullptr;
    return traducao;
}

std::vector<std::unique_ptr<QTranslator>> InstalarIdiomaDoPrograma()
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    std::vector<std::unique_ptr<QTranslator>> tradutores;
    // Without Qt's translations its dialogs speak English ("Yes", "Open"); the program goes on.
    if (auto qt = InstalarTraducaoQt())
        tradutores.push_back(std::move(qt));
    auto complemento = std::make_unique<TTraducaoComplementar>();
    if (QCoreApplication::installTranslator(complemento.get()))
        tradutores.push_back(std::move(complemento));
    return tradutores;
}
