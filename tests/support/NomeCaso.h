#pragma once
// Readable names for the cases of value-parameterised tests. Without a name generator
// GoogleTest numbers the cases, and a struct parameter is only shown as its raw bytes;
// with these helpers each case is named after its own fields ("CPF_123_456_789_09",
// "NFe_400_ICMS00_CST00"), a name that ctest lists and that can be typed into ctest -R.
//
//   INSTANTIATE_TEST_SUITE_P(Documentos, ValidarPorTipoTest, testing::ValuesIn(kCasos),
//                            testsupport::NomesDosCasos(kCasos, [](const CasoDocto& c) {
//                                return testsupport::NomeCaso(c.documento);
//                            }));

#include <QString>

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

namespace testsupport {

// A text as a part of a test name: accents dropped, every run of characters other than
// [A-Za-z0-9] turned into one '_', none at the ends. Empty when nothing is left.
inline std::string NomeCaso(const QString& texto)
{
    const QString decomposto = texto.normalized(QString::NormalizationForm_KD);
    std::string nome;
    bool separar = false;
    for (const QChar c : decomposto) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;  // the accent of a letter decomposed above
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) {
            if (separar && !nome.empty())
                nome += '_';
            separar = false;
            nome += char(u);
        } else {
            separar = true;
        }
    }
    return nome;
}

inline std::string NomeCaso(std::string_view texto)
{
    return NomeCaso(QString::fromUtf8(texto.data(), qsizetype(texto.size())));
}

inline std::string NomeCaso(const std::string& texto)
{
    return NomeCaso(std::string_view(texto));
}

inline std::string NomeCaso(const char* texto)
{
    return NomeCaso(std::string_view(texto ? texto : ""));
}

// A number as a name part ("55").
template <class Numero, std::enable_if_t<std::is_integral_v<Numero>, int> = 0>
std::string NomeCaso(Numero numero)
{
    return std::to_string(numero);
}

// Parts joined by '_', each made a name part first; empty parts are left out.
template <class Primeira, class Segunda, class... Resto>
std::string NomeCaso(const Primeira& primeira, const Segunda& segunda, const Resto&... resto)
{
    std::string nome;
    for (const std::string& parte : {NomeCaso(primeira), NomeCaso(segunda), NomeCaso(resto)...}) {
        if (parte.empty())
            continue;
        if (!nome.empty())
            nome += '_';
        nome += parte;
    }
    return nome;
}

// A name generator for INSTANTIATE_TEST_SUITE_P over ValuesIn(casos): the case is named by
// NomeCaso(rotulo(caso)). A case whose name is empty or shared with another case of the same
// list gets its index appended ("Caso_7", "Email_fulano_empresa_com_44"), so the names stay
// unique as GoogleTest requires. casos must outlive the test registration (a global table).
template <class Casos, class Rotulo>
auto NomesDosCasos(const Casos& casos, Rotulo rotulo)
{
    return [&casos, rotulo](const auto& info) -> std::string {
        const std::string nome = NomeCaso(rotulo(info.param));
        bool repetido = nome.empty();
        std::size_t i = 0;
        for (auto it = std::begin(casos); !repetido && it != std::end(casos); ++it, ++i)
            repetido = i != info.index && NomeCaso(rotulo(*it)) == nome;
        if (!repetido)
            return nome;
        return (nome.empty() ? std::string("Caso") : nome) + '_' + std::to_string(info.index);
    };
}

}  // namespace testsupport
