/*
 * Runs the work on a thread that records any exception and flags its end, while this thread polls
 * the hook and sleeps 10 ms between checks until the flag is set.
 */
#include "Espera.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

bool ExecutarAguardando(const std::function<void()>& ATrabalho, const std::function<bool()>& AAguardar,
                        const std::function<void()>& AAbortar)
{
    std::atomic<bool> terminou{false};
    std::exception_ptr erro;
    std::thread trabalho([&] {
        try {
            ATrabalho();
        } catch (...) {
            erro = std::current_exception();
        }
        terminou = true;
    });
    bool desistiu = false;
    while (!terminou) {
        if (!desistiu) {
            try {
                desistiu = AAguardar && !AAguardar();
            } catch (...) {
                desistiu = true;
            }
        }
        // Repeated: an abort that comes before the work has started may be reset by it.
        if (desistiu && AAbortar)
            AAbortar();
        if (!terminou)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The join comes before erro is read, so the worker's write to it is complete.
    trabalho.join();
    // A wait given up returns false even when the work raised, so that exception is dropped.
    if (desistiu)
        return false;
    if (erro)
        std::rethrow_exception(erro);
    return true;
}
