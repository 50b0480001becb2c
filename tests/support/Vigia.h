#pragma once
// A watch over work that must end by itself: if it has not ended within the time limit, or
// has grown the process's memory past a bound, the test process ends there with a line saying
// why, rather than waiting forever or taking the machine's memory. Work tied to the thread
// that owns a database connection cannot be moved to another thread to be timed; so the
// watch is the other thread.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace testsupport {

class Vigia {
public:
    explicit Vigia(std::string AOque, std::chrono::seconds APrazo = std::chrono::seconds(20),
                   long long AMemoriaAMais = 1024LL * 1024 * 1024)
        : FOque(std::move(AOque)), FLimite(Residente() + AMemoriaAMais)
    {
        const auto fim = std::chrono::steady_clock::now() + APrazo;
        FThread = std::thread([this, fim] {
            std::unique_lock<std::mutex> l(FTrava);
            while (!FParar) {
                if (std::chrono::steady_clock::now() >= fim)
                    Encerrar("não terminou no prazo");
                if (Residente() > FLimite)
                    Encerrar("cresceu a memória do processo sem limite");
                FSinal.wait_for(l, std::chrono::milliseconds(20));
            }
        });
    }
    ~Vigia()
    {
        {
            const std::lock_guard<std::mutex> l(FTrava);
            FParar = true;
        }
        FSinal.notify_all();
        FThread.join();
    }
    Vigia(const Vigia&) = delete;
    Vigia& operator=(const Vigia&) = delete;

private:
    // The resident memory of the process, in bytes.
    static long long Residente()
    {
        std::ifstream statm("/proc/self/statm");
        long long total = 0, residente = 0;
        statm >> total >> residente;
        return residente * sysconf(_SC_PAGESIZE);
    }
    [[noreturn]] void Encerrar(const char* APorque)
    {
        std::fprintf(stderr, "FALHA: %s %s; o teste termina aqui.\n", FOque.c_str(), APorque);
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::string FOque;
    long long FLimite;
    std::mutex FTrava;
    std::condition_variable FSinal;
    bool FParar = false;
    std::thread FThread;
};

}  // namespace testsupport
