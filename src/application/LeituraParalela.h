#pragma once

// Reads a list of files ahead on worker threads, each with its own NF-e component (parsing
// and the signature check are most of a file's cost), while the caller takes them in order.
// At most a window of files is read ahead, so a large tree never sits in memory.

#include "KerboNFe.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <typename T>
class TLeituraParalela {
public:
    // What a file gives, read with the worker's own component.
    using TLer = std::function<T(TKerboNFe& AComponente, const QString& AArquivo)>;
    // What stands for a file that could not be read: the exception's text, or empty when
    // nothing says why.
    using TFalha = std::function<T(const QString& AArquivo, const QString& AErro)>;

    TLeituraParalela(const QStringList& AArquivos, const TKerboNFe& AModelo, TLer ALer, TFalha AFalha,
                     int AMaximoThreads = 4)
        : FArquivos(AArquivos), FLer(std::move(ALer)), FFalha(std::move(AFalha))
    {
        const TConfiguracoesNFe* cfg = AModelo.Configuracoes();
        const TSSLCryptLib cripto = cfg->Geral()->SSLCryptLib();
        const TSSLXmlSignLib assinatura = cfg->Geral()->SSLXmlSignLib();
        const int threads = std::max<int>(
            1, std::min<qsizetype>(std::clamp(QThread::idealThreadCount() - 1, 1, AMaximoThreads), AArquivos.size()));
        FJanela = 256 * threads;
        FAtivos = threads;
        for (int t = 0; t < threads; ++t)
            FThreads.emplace_back([this, cripto, assinatura] {
                try {
                    TKerboNFe componente;
                    componente.Configuracoes()->Geral()->SetSSLCryptLib(cripto);
                    componente.Configuracoes()->Geral()->SetSSLXmlSignLib(assinatura);
                    Ler(componente);
                } catch (...) {
                    // Its files are left to the others; without any, Proxima says so.
                }
                {
                    std::lock_guard<std::mutex> trava(FTrava);
                    --FAtivos;
                }
                FPronto.notify_all();
            });
    }

    ~TLeituraParalela()
    {
        {
            std::lock_guard<std::mutex> trava(FTrava);
            FParar = true;
        }
        FEspaco.notify_all();
        for (std::thread& t : FThreads)
            t.join();
    }

    TLeituraParalela(const TLeituraParalela&) = delete;
    TLeituraParalela& operator=(const TLeituraParalela&) = delete;

    // The i-th file, read; waits for it when the workers are behind.
    T Proxima(int i)
    {
        std::unique_lock<std::mutex> trava(FTrava);
        FPronto.wait(trava, [&] { return FLidas.count(i) > 0 || FAtivos == 0; });
        FConsumidas = i + 1;
        const auto it = FLidas.find(i);
        if (it == FLidas.end()) {
            trava.unlock();
            return FFalha(FArquivos.value(i), QString());
        }
        T r = std::move(it->second);
        FLidas.erase(it);
        trava.unlock();
        FEspaco.notify_all();
        return r;
    }

private:
    void Ler(TKerboNFe& AComponente)
    {
        for (;;) {
            int i = 0;
            {
                std::unique_lock<std::mutex> trava(FTrava);
                FEspaco.wait(trava, [&] {
                    return FParar || FProxima >= FArquivos.size() || FProxima < FConsumidas + FJanela;
                });
                if (FParar || FProxima >= FArquivos.size())
                    return;
                i = FProxima++;
            }
            T lido;
            try {
                lido = FLer(AComponente, FArquivos[i]);
            } catch (const std::exception& e) {
                lido = FFalha(FArquivos[i], QString::fromUtf8(e.what()));
            } catch (...) {
                lido = FFalha(FArquivos[i], QString());
            }
            {
                std::lock_guard<std::mutex> trava(FTrava);
                FLidas.emplace(i, std::move(lido));
            }
            FPronto.notify_all();
        }
    }

    const QStringList FArquivos;
    const TLer FLer;
    const TFalha FFalha;
    std::vector<std::thread> FThreads;
    std::mutex FTrava;
    std::condition_variable FPronto, FEspaco;
    std::map<int, T> FLidas;
    qsizetype FProxima = 0;
    qsizetype FConsumidas = 0;
    qsizetype FJanela = 16;
    int FAtivos = 0;
    bool FParar = false;
};
