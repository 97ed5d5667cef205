//------------------------------------------------------------------------------
// Keeps the modules that the GL driver brings in loaded for the life of the
// process.
//
// eglTerminate unloads the driver that eglInitialize loaded. The few
// allocations the driver keeps for the life of the process are then reported
// by the exit-time leak checker with frames that lie in no module, which its
// suppressions cannot name; whether a deeper frame names a module depends on
// the machine and on the stack unwinder. The slow unwinder is no way out: with
// llvmpipe it deadlocks in the unwinder's own lock as soon as the driver
// compiles code. Kept loaded, the driver is named by any unwinder.
//------------------------------------------------------------------------------
#pragma once

#include <string>
#include <vector>

class DriverModules
{
public:
    // Notes the modules loaded now: construct before the driver is loaded.
    DriverModules();
    // Every module loaded since construction stays loaded until the process
    // ends; the number of such modules.
    int KeepLoaded() const;

    // The names of the shared objects loaded now.
    static std::vector<std::string> List();

private:
    std::vector<std::string> aBefore;
};
