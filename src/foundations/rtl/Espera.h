#pragma once
// Waiting for blocking work (a request to a server) without blocking the caller: the work
// runs on a worker thread while the caller's thread calls a hook every few milliseconds,
// so that a window can keep handling its messages.

#include <functional>

// Runs ATrabalho on a worker and waits for it, calling AAguardar meanwhile. When AAguardar
// returns false (or raises), the wait is given up: AAbortar is called, again until the
// work has ended, and the result is false. Otherwise the result is true and an exception
// of the work is raised again here. The worker never outlives the call.
bool ExecutarAguardando(const std::function<void()>& ATrabalho, const std::function<bool()>& AAguardar,
                        const std::function<void()>& AAbortar);
