#include "Traducao.h"

#include <QCoreApplication>
#include <QLibraryInfo>

std::unique_ptr<QTranslator> InstalarTraducaoQt()
{
    auto traducao = std::make_unique<QTranslator>();
    if (!traducao->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(traducao.get()))
        return nullptr;
    return traducao;
}
