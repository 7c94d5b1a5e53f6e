// Power actions of the computer: sleep, hibernate and power off, asked of the login manager
// (logind) over the system bus. Every call goes through one replaceable backend, so that tests
// put a fake in its place and nothing ever suspends or powers off the machine that runs them.
#pragma once

#include <functional>
#include <memory>

namespace platform {

enum TPowerAction : int { paPowerOff = 1, paHibernate = 2, paSleep = 3 };

class TPowerBackend {
public:
    virtual ~TPowerBackend() = default;
    // Blocks until the computer is back (sleep, hibernate) or returns at once when refused.
    virtual void Act(TPowerAction action) = 0;
};

// The backend in use: logind unless SetPowerBackend put another one.
TPowerBackend &PowerBackend();
// Replaces the backend (null puts logind back); returns the previous one installed by a caller.
std::unique_ptr<TPowerBackend> SetPowerBackend(std::unique_ptr<TPowerBackend> backend);

// 1 power off, 2 hibernate, 3 sleep; any other value does nothing. Reports no failure.
void ShutdownSystem(int action);

} // namespace platform
